#include "quota_host.hpp"

namespace velkarin::node_core::quota {

QuotaHost::QuotaHost(std::shared_ptr<HubContext> hub, QuotaHostOptions options)
    : reports_(std::make_shared<QuotaReports>(hub->executor, std::move(options.read), options.period)) {}

void QuotaHost::helloSent(const std::shared_ptr<PanelLink>& link, const protocol::HelloInfo& hello) {
    if (!hello.runner) return;
    reports_->start(hello.runner->clis, {sendVia(link), openCheck(link)});
}

void QuotaHost::endAll(EndCause) {
    reports_->stop();
}

}  // namespace velkarin::node_core::quota

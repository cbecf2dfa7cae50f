#pragma once
// QuotaHost: the plan-quota reports of the connection client. After every hello that announces
// the runner it reads the quotas of the CLIs listed there at once and then every `period`, and
// sends `cli_quota` when there is at least one item and the connection is still open. A new hello
// restarts the timer; the connection's end stops it. It serves no panel message.
#include <memory>

#include "capability/capability.hpp"
#include "quota_reports.hpp"

namespace velkarin::node_core::quota {

struct QuotaHostOptions {
    QuotaReader read;
    std::chrono::milliseconds period{CLI_QUOTA_TICK_MS};
};

class QuotaHost : public Capability {
  public:
    QuotaHost(std::shared_ptr<HubContext> hub, QuotaHostOptions options);

    bool serves(std::string_view) const override { return false; }
    void receive(const std::shared_ptr<PanelLink>&, std::string_view, json::value) override {}
    void helloSent(const std::shared_ptr<PanelLink>& link, const protocol::HelloInfo& hello) override;
    void endAll(EndCause cause) override;

  private:
    std::shared_ptr<QuotaReports> reports_;
};

}  // namespace velkarin::node_core::quota

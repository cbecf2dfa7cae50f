/*
 * Runs one report loop at a time, for the latest connection. start calls stop, which bumps the
 * generation and cancels the old timer, and then spawns run with a new timer. Each run compares
 * its own generation with the current one after every wait, so an older loop ends at its cancelled
 * wait.
 */
#include "key_reports.hpp"

namespace velkarin::node_core::keys {

KeyReports::KeyReports(asio::any_io_executor executor, std::shared_ptr<KeyService> service,
                       KeyReportTimes times)
    : executor_(std::move(executor)), service_(std::move(service)), times_(times) {}

void KeyReports::start(ReportHooks hooks) {
    stop();
    timer_ = std::make_shared<asio::steady_timer>(executor_);
    asio::co_spawn(executor_, run(generation_, std::move(hooks), timer_), asio::detached);
}

void KeyReports::stop() {
    ++generation_;
    if (timer_) timer_->cancel();
    timer_.reset();
}

asio::awaitable<void> KeyReports::run(uint64_t generation, ReportHooks hooks,
                                      std::shared_ptr<asio::steady_timer> timer) {
    auto self = shared_from_this();
    // A result is sent only if no newer start or stop happened and the connection is still
    // current, since the awaited service calls may outlast either.
    auto live = [&] { return generation == generation_ && hooks.current(); };
    auto stored = co_await service_->views();
    if (stored && live()) hooks.send(protocol::makeApiKeys(std::move(stored).value()));
    for (auto wait = times_.first;; wait = times_.period) {
        timer->expires_after(wait);
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec || generation != generation_) co_return;
        if (!hooks.current()) co_return;
        // While paused the loop keeps waiting a full period instead of ending, so checks resume
        // once the pause ends.
        if (hooks.paused()) continue;
        auto checked = co_await service_->checkAllKeys();
        if (checked && live()) hooks.send(protocol::makeApiKeys(std::move(checked).value()));
    }
}

}  // namespace velkarin::node_core::keys

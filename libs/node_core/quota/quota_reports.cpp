/*
 * Runs one repeating quota report per connection: each `start` first calls `stop`, then spawns a
 * `run` coroutine that reads the CLIs' quotas, sends a `cli_quota` message when there are items,
 * and waits `period_` on its own timer. `generation_` is the state shared between the two: `stop`
 * increments it and cancels the timer, and each coroutine exits once its captured generation
 * differs or `hooks.current()` turns false.
 */
#include "quota_reports.hpp"

namespace velkarin::node_core::quota {

QuotaReports::QuotaReports(asio::any_io_executor executor, QuotaReader reader,
                           std::chrono::milliseconds period)
    : executor_(std::move(executor)), reader_(std::move(reader)), period_(period) {}

void QuotaReports::start(std::vector<protocol::HelloCli> clis, QuotaHooks hooks) {
    stop();
    timer_ = std::make_shared<asio::steady_timer>(executor_);
    // The coroutine gets its own generation and timer pointer, so the `timer_.reset()` in a later
    // `stop` cannot destroy a timer it is still waiting on.
    asio::co_spawn(executor_, run(generation_, std::move(clis), std::move(hooks), timer_), asio::detached);
}

void QuotaReports::stop() {
    ++generation_;
    if (timer_) timer_->cancel();
    timer_.reset();
}

asio::awaitable<void> QuotaReports::run(uint64_t generation, std::vector<protocol::HelloCli> clis,
                                        QuotaHooks hooks, std::shared_ptr<asio::steady_timer> timer) {
    // Keeps this object alive across the suspensions; this requires it to be owned by a
    // `shared_ptr`.
    auto self = shared_from_this();
    for (;;) {
        json::array items;
        try {
            items = co_await reader_(clis);
        } catch (const std::exception&) {
            items.clear();  // a failed read counts as no items
        }
        // Checked after the read, because a `stop` or a new `start` may have happened while the
        // read was suspended.
        if (generation != generation_ || !hooks.current()) co_return;
        if (!items.empty()) hooks.send(protocol::makeCliQuota(std::move(items)));
        timer->expires_after(period_);
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        if (ec || generation != generation_) co_return;
    }
}

QuotaReader cliQuotaReader(std::filesystem::path home, common::EnvMap env,
                           std::shared_ptr<common::WorkerPool> workers) {
    return [home = std::move(home), env = std::move(env), workers = std::move(workers)](
               std::vector<protocol::HelloCli> clis) -> asio::awaitable<json::array> {
        // The time is taken anew for every read, so each report is judged against the current
        // moment.
        const QuotaOptions options{home, env, std::chrono::system_clock::now(), workers};
        auto items = co_await readCliQuotas(clis, options);
        co_return items;
    };
}

}  // namespace velkarin::node_core::quota

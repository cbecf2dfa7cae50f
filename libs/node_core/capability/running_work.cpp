/*
 * markSettled flags the work and runs the stored wake callbacks once; allSettled awaits each
 * unsettled work in turn by parking on a timer.
 */
#include "running_work.hpp"

namespace velkarin::node_core {

void RunningWork::markSettled() {
    settled_ = true;
    for (auto& wake : std::exchange(onSettled_, {})) wake();
}

asio::awaitable<void> allSettled(std::vector<std::shared_ptr<RunningWork>> works) {
    const auto executor = co_await asio::this_coro::executor;
    for (auto& work : works) {
        if (work->settled_) continue;
        // The timer never expires by itself; markSettled cancels it, which ends the wait.
        auto waiter = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
        work->onSettled_.push_back([waiter] { waiter->cancel(); });
        co_await waiter->async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

}  // namespace velkarin::node_core

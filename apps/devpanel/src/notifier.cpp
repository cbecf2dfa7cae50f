#include "notifier.hpp"

namespace velkarin::devpanel {

asio::awaitable<void> Notifier::waitUntil(Clock::time_point deadline) {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    const auto it = waiters_.insert(waiters_.end(), &timer);
    // The registration must go even when the coroutine frame is destroyed mid-wait.
    struct Unregister {
        std::list<asio::steady_timer*>& list;
        std::list<asio::steady_timer*>::iterator it;
        ~Unregister() { list.erase(it); }
    } unregister{waiters_, it};
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

void Notifier::notifyAll() {
    for (auto* timer : waiters_) timer->cancel();
}

}  // namespace velkarin::devpanel

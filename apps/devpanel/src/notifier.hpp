#pragma once
// Wakes long-poll requests when new traffic arrives. A waiter sleeps until a deadline or until
// `notifyAll`, then checks its own condition again; spurious wake-ups are therefore harmless.
#include <chrono>
#include <list>

#include "velkarin/common/asio.hpp"

namespace velkarin::devpanel {

class Notifier {
  public:
    using Clock = std::chrono::steady_clock;

    //! Returns at `deadline`, at the next `notifyAll`, or when the waiting coroutine is destroyed.
    asio::awaitable<void> waitUntil(Clock::time_point deadline);

    //! Wakes every current waiter.
    void notifyAll();

  private:
    std::list<asio::steady_timer*> waiters_;
};

}  // namespace velkarin::devpanel

#pragma once
// A lock for coroutines of ONE event loop: a holder may await while holding it, and the others
// wait in turn without blocking the loop. Waiters get it in the order they asked (first come,
// first served). Not for use across threads.
#include <deque>
#include <memory>

#include "velkarin/common/asio.hpp"

namespace velkarin::common {

class AsyncLock {
  public:
    //! Releases the lock when destroyed (or at `release()`), handing it to the next waiter.
    class Guard {
      public:
        Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        Guard& operator=(Guard&&) = delete;
        ~Guard() { release(); }
        void release() {
            if (auto* l = lock_) {
                lock_ = nullptr;
                l->handOver();
            }
        }

      private:
        friend class AsyncLock;
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        AsyncLock* lock_;
    };

    //! Completes once the caller holds the lock. The lock must outlive the guard.
    asio::awaitable<Guard> acquire() {
        if (!held_) {
            held_ = true;
            co_return Guard(this);
        }
        auto waiter = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                           asio::steady_timer::time_point::max());
        waiters_.push_back(waiter);
        co_await waiter->async_wait(asio::as_tuple(asio::use_awaitable));
        co_return Guard(this);  // handed over by the previous holder: still held
    }

    bool held() const { return held_; }

  private:
    void handOver() {
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        auto next = std::move(waiters_.front());
        waiters_.pop_front();
        next->cancel();
    }

    bool held_ = false;
    std::deque<std::shared_ptr<asio::steady_timer>> waiters_;
};

}  // namespace velkarin::common

#pragma once
// What both shell backends need at their end: a flag that can be awaited (`Latch`), and for a
// shell started outside the common process helpers, waiting for its exit through a pidfd
// (`ShellReaper`), so that no SIGCHLD handler is needed and no other child is reaped by accident.
#include <sys/types.h>

#include <memory>
#include <optional>

#include "sweep/process_sweep.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::node_core {

//! Completes its waiters once set; waiting after that completes at once.
class Latch {
  public:
    explicit Latch(const asio::any_io_executor& executor)
        : timer_(executor, asio::steady_timer::time_point::max()) {}
    void set() {
        done_ = true;
        timer_.cancel();
    }
    bool isSet() const { return done_; }
    asio::awaitable<void> wait() {
        while (!done_) co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
    }

  private:
    asio::steady_timer timer_;
    bool done_ = false;
};

class ShellReaper {
  public:
    ShellReaper(const asio::any_io_executor& executor, pid_t pid);
    ~ShellReaper();

    pid_t pid() const { return pid_; }
    //! Waits for the shell to end and reaps it: its exit code, or nothing when a signal ended it.
    asio::awaitable<std::optional<int>> waitShell();
    //! Kills what is left of the shell's group or session until none is left, then sets `gone`.
    void sweepInBackground(Membership by, std::shared_ptr<void> owner);
    asio::awaitable<void> gone() { co_await gone_.wait(); }

  private:
    pid_t pid_;
    asio::posix::stream_descriptor pidfd_;
    Latch gone_;
    bool reaped_ = false;
};

}  // namespace velkarin::node_core

#pragma once
// RunningWork: one piece of work a capability keeps in its registry while it runs (a turn, a bot
// run), with its cancellation and the moment it has settled (its processes ended, its files gone),
// which shutdown awaits.
#include <functional>
#include <memory>
#include <vector>

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::node_core {

class RunningWork {
  public:
    const common::AbortSignal& signal() const { return cancel_.signal(); }
    void cancel() const { cancel_.abort(); }

    bool settled() const { return settled_; }
    //! Marks the work settled and wakes everyone waiting in allSettled.
    void markSettled();

  private:
    friend asio::awaitable<void> allSettled(std::vector<std::shared_ptr<RunningWork>> works);

    common::AbortController cancel_;
    bool settled_ = false;
    std::vector<std::function<void()>> onSettled_;
};

//! Completes once every one of `works` has settled.
asio::awaitable<void> allSettled(std::vector<std::shared_ptr<RunningWork>> works);

}  // namespace velkarin::node_core

#pragma once
// Explicit cancellation for work started on the event loop. An AbortController owns the right to
// cancel; the AbortSignals it hands out are cheap copies that work can poll or subscribe to.
// Listeners run once, on the loop, in the order they were added; a listener added after the abort
// runs at once. Single-threaded by design: the node has one event loop and no locks.
#include <functional>
#include <memory>
#include <vector>

namespace velkarin::common {

class AbortSignal {
  public:
    AbortSignal() : state_(std::make_shared<State>()) {}

    bool aborted() const { return state_->aborted; }
    //! Runs `fn` when the signal fires (at once when it already has). Returns an id for `remove`.
    size_t onAbort(std::function<void()> fn) const;
    //! Forgets a listener that has not run yet.
    void remove(size_t id) const;

  private:
    friend class AbortController;
    struct State {
        bool aborted = false;
        size_t nextId = 1;
        std::vector<std::pair<size_t, std::function<void()>>> listeners;
    };
    std::shared_ptr<State> state_;
};

class AbortController {
  public:
    const AbortSignal& signal() const { return signal_; }
    //! Fires the signal once; later calls do nothing.
    void abort() const;

  private:
    AbortSignal signal_;
};

}  // namespace velkarin::common

/*
 * Listeners on a signal run once, at abort; one registered after the abort runs at once and gets
 * id 0.
 */
#include "velkarin/common/abort_signal.hpp"

#include <algorithm>

namespace velkarin::common {

size_t AbortSignal::onAbort(std::function<void()> fn) const {
    if (state_->aborted) {
        fn();
        return 0;
    }
    const size_t id = state_->nextId++;
    state_->listeners.emplace_back(id, std::move(fn));
    return id;
}

void AbortSignal::remove(size_t id) const {
    auto& ls = state_->listeners;
    ls.erase(std::remove_if(ls.begin(), ls.end(), [id](const auto& l) { return l.first == id; }), ls.end());
}

void AbortController::abort() const {
    auto state = signal_.state_;
    if (state->aborted) return;
    state->aborted = true;
    // The list is moved out before any listener runs, so a listener that adds or removes listeners
    // cannot disturb this loop.
    auto listeners = std::move(state->listeners);
    state->listeners.clear();
    for (auto& [id, fn] : listeners) fn();
}

}  // namespace velkarin::common

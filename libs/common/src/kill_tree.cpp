#include "velkarin/common/kill_tree.hpp"

#include <signal.h>

#include "process_state.hpp"

namespace velkarin::common {

namespace {
using namespace asio::experimental::awaitable_operators;

// Runs after SIGTERM: waits out the grace and sends SIGKILL to whatever of the tree is left. It
// holds the child's state, so it also works after the caller dropped its handle.
asio::awaitable<void> escalate(std::shared_ptr<detail::ChildState> state) {
    asio::steady_timer grace(state->executor, KILL_TREE_GRACE_MS);
    const auto first = co_await (grace.async_wait(asio::as_tuple(asio::use_awaitable)) || state->waitExit());
    if (first.index() == 1) {
        // The child is gone; other members of its group (which keep its number in use as the
        // group's id, so it cannot name anything else) still get their SIGKILL.
        if (!state->groupAlive()) co_return;
        co_await grace.async_wait(asio::as_tuple(asio::use_awaitable));
        if (state->groupAlive()) ::kill(-state->pgid, SIGKILL);
        co_return;
    }
    state->signalTree(SIGKILL);
    co_await state->waitExit();
}
}  // namespace

void killTree(Child& child) {
    auto state = child.state_;
    if (!state || state->pid <= 0 || state->reap()) return;
    state->signalTree(SIGTERM);
    const auto executor = state->executor;
    asio::co_spawn(executor, escalate(std::move(state)), asio::detached);
}

std::vector<std::string> windowsKillTreeCommand(pid_t pid) {
    return {"taskkill", "/pid", std::to_string(pid), "/T", "/F"};
}

}  // namespace velkarin::common

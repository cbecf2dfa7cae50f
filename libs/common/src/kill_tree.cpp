#include "velkarin/common/kill_tree.hpp"

#include <signal.h>

#include <algorithm>

#include "process_state.hpp"

namespace velkarin::common {

namespace {

// How often the end of the tree is looked for during the grace: members of the group are not
// this process's children, so nothing wakes the loop when the last one goes.
constexpr std::chrono::milliseconds kGroupPoll{50};

bool treeLeft(detail::ChildState& state) {
    return !state.reap() || state.groupAlive();
}

// Runs after SIGTERM: waits out the grace and sends SIGKILL to whatever of the tree is left. It
// holds the child's state, so it also works after the caller dropped its handle.
asio::awaitable<void> escalate(std::shared_ptr<detail::ChildState> state) {
    const auto deadline = std::chrono::steady_clock::now() + KILL_TREE_GRACE_MS;
    asio::steady_timer poll(state->executor);
    while (treeLeft(*state)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            state->signalTree(SIGKILL);
            co_await state->waitExit();
            co_return;
        }
        poll.expires_after(std::min<std::chrono::steady_clock::duration>(kGroupPoll, deadline - now));
        co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}
}  // namespace

bool signalTree(Child& child, int sig) {
    auto& state = child.state_;
    // Not reaped first: while the child is unreaped its pid, and with it the group's id, stays
    // reserved even when no other member is left.
    if (!state || state->pid <= 0) return false;
    return state->signalTree(sig);
}

void killTree(Child& child) {
    if (!signalTree(child, SIGTERM)) return;
    auto state = child.state_;
    const auto executor = state->executor;
    asio::co_spawn(executor, escalate(std::move(state)), asio::detached);
}

std::vector<std::string> windowsKillTreeCommand(pid_t pid) {
    return {"taskkill", "/pid", std::to_string(pid), "/T", "/F"};
}

}  // namespace velkarin::common

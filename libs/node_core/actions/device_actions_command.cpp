// run_command: the user's command through their shell, with a time limit and bounded output.
//
// The shell leads a new process group, and the command's whole group is what the limit and a
// cancellation kill (signalTree: also members left behind by a shell that has already ended). The
// exit is awaited only after both output streams have ended, so that the shell's pid keeps the
// group's id reserved while a background member still holds its output.
#include <signal.h>

#include <chrono>
#include <tuple>

#include "device_actions_parts.hpp"
#include "device_actions_texts.hpp"
#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core::device_actions {

namespace {

using namespace asio::experimental::awaitable_operators;
using common::Child;
using common::fail;
using common::Result;
using Timer = asio::steady_timer;

asio::awaitable<void> drain(Child& child, bool fromStdout, OutputCapture& capture) {
    for (;;) {
        std::string chunk = co_await child.read(fromStdout);
        if (chunk.empty()) co_return;
        capture.append(chunk);
    }
}

asio::awaitable<std::tuple<boost::system::error_code>> expiry(Timer& timer) {
    co_return co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

void killGroup(Child& child) {
    common::signalTree(child, SIGKILL);
}

// Forgets the abort listener on every way out of the command, so it never touches a dead timer.
struct ListenerGuard {
    const common::AbortSignal& signal;
    size_t id;
    ~ListenerGuard() { signal.remove(id); }
};

struct Ending {
    enum How { Exited, TimedOut, Cancelled } how = Exited;
    common::ExitStatus status;
};

Result<Child> spawnShell(const asio::any_io_executor& executor, CommandRequest request) {
    common::SpawnOptions options;
    options.cwd = std::move(request.cwd);
    options.env = std::move(request.env);
    options.stdinMode = common::Stdio::Null;
    options.newProcessGroup = true;
    auto spawned = common::spawnCommand(executor, request.shell, {"-c", request.command}, options);
    if (!spawned) return fail(action_texts::commandNotStarted(spawned.message()));
    return spawned;
}

// Collects the output until both streams end, then awaits the shell's exit; at the limit or on
// abort the group is killed instead, and the shell is reaped in every case.
asio::awaitable<Ending> supervise(Child& child, Timer& limit, Timer& aborted, OutputCapture& out,
                                  OutputCapture& err) {
    Ending ending;
    const auto streams =
        co_await ((drain(child, true, out) && drain(child, false, err)) || expiry(limit) || expiry(aborted));
    if (streams.index() != 0) {
        killGroup(child);
        ending.how = streams.index() == 1 ? Ending::TimedOut : Ending::Cancelled;
        ending.status = co_await child.wait();
        co_return ending;
    }
    // The output has ended; the shell may still run (it can close its streams and go on).
    auto exited = co_await (child.wait() || expiry(limit) || expiry(aborted));
    if (exited.index() == 0) {
        ending.status = std::get<0>(exited);
        co_return ending;
    }
    killGroup(child);
    ending.how = exited.index() == 1 ? Ending::TimedOut : Ending::Cancelled;
    ending.status = co_await child.wait();
    co_return ending;
}

}  // namespace

asio::awaitable<Result<json::value>> runCommand(CommandRequest request, common::AbortSignal cancel) {
    if (cancel.aborted()) co_return fail(std::string(action_texts::kCommandCancelled));
    const auto executor = co_await asio::this_coro::executor;
    Timer limit(executor, std::chrono::seconds(request.timeoutSec));
    auto spawned = spawnShell(executor, std::move(request));
    if (!spawned) co_return spawned.error();
    Child child = std::move(spawned).value();

    // Set to the distant past on abort: that ends a pending wait and every later one at once.
    Timer aborted(executor, Timer::time_point::max());
    ListenerGuard guard{cancel, cancel.onAbort([&aborted] { aborted.expires_at(Timer::time_point::min()); })};
    OutputBudget budget{protocol::DEVICE_OUTPUT_MAX_BYTES};
    OutputCapture out(budget);
    OutputCapture err(budget);

    const Ending ending = co_await supervise(child, limit, aborted, out, err);
    if (ending.how == Ending::Cancelled) co_return fail(std::string(action_texts::kCommandCancelled));
    json::value exitCode = nullptr;
    if (ending.status.code) exitCode = *ending.status.code;
    co_return json::value(json::object{{"exitCode", exitCode},
                                       {"timedOut", ending.how == Ending::TimedOut},
                                       {"stdout", out.finish()},
                                       {"stderr", err.finish()}});
}

}  // namespace velkarin::node_core::device_actions

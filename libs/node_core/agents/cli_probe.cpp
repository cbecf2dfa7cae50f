/*
 * Runs a CLI once with standard input closed and collects what it prints, up to a byte cap and
 * within a time limit. runProbe spawns the child and races collect against a steady timer. collect
 * drains standard output, and standard error too when asked, into one string, then waits for the
 * exit status. The asio `||` operator cancels whichever side loses the race. The child's process
 * tree is killed on every outcome, including when the caller's wait is cancelled.
 */
#include "cli_probe.hpp"

#include <variant>

#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::node_core::detail {

using namespace asio::experimental::awaitable_operators;

namespace {

// An empty chunk means the stream has closed. With maxBytes 10, out at 8 bytes and a 5-byte chunk,
// 2 bytes are appended. Every later chunk is read and dropped.
asio::awaitable<void> drain(common::Child& child, bool fromStdout, std::string& out, size_t maxBytes) {
    for (;;) {
        std::string chunk = co_await child.read(fromStdout);
        if (chunk.empty()) co_return;
        if (out.size() < maxBytes) out.append(chunk, 0, maxBytes - out.size());
    }
}

asio::awaitable<common::ExitStatus> collect(common::Child& child, bool withStderr, std::string& out,
                                            size_t maxBytes) {
    // Both drains append to the same string, so the two streams interleave chunk by chunk. `&&`
    // waits for both streams to close.
    if (withStderr)
        co_await (drain(child, true, out, maxBytes) && drain(child, false, out, maxBytes));
    else
        co_await drain(child, true, out, maxBytes);
    co_return co_await child.wait();
}

}  // namespace

asio::awaitable<ProbeOutput> runProbe(const ResolvedCli& cli, const std::vector<std::string>& args,
                                      const ProbeOptions& options) {
    const auto executor = co_await asio::this_coro::executor;
    std::vector<std::string> argv = cli.leadingArgs;
    argv.insert(argv.end(), args.begin(), args.end());
    common::SpawnOptions spawn;
    if (options.env) spawn.env = *options.env;
    spawn.stdinMode = common::Stdio::Null;
    spawn.stderrMode = options.withStderr ? common::Stdio::Pipe : common::Stdio::Null;
    auto child = common::spawnCommand(executor, cli.command, argv, spawn);
    ProbeOutput result;
    // When the spawn fails, started, timedOut and succeeded all stay false and the output is
    // empty.
    if (!child) co_return result;
    result.started = true;

    asio::steady_timer timer(executor);
    timer.expires_after(options.timeout);
    // Index 0 holds the exit status from collect, and index 1 means the timer fired first.
    std::variant<common::ExitStatus, std::monostate> outcome;
    try {
        outcome = co_await (collect(*child, options.withStderr, result.output, options.maxBytes) ||
                            timer.async_wait(asio::use_awaitable));
    } catch (...) {
        // The caller stopped waiting (cancellation): never leave the probe running behind it.
        common::killTree(*child);
        throw;
    }
    // After a time-out succeeded stays false, and the output read so far is kept.
    if (outcome.index() == 1) {
        result.timedOut = true;
    } else {
        result.succeeded = std::get<0>(outcome).code == 0;
    }
    // Also after a normal end: nothing the probe started in its group outlives it.
    common::killTree(*child);
    co_return result;
}

}  // namespace velkarin::node_core::detail

/*
 * run_tool blocks its caller. It builds a private io_context, spawns the run coroutine on it and
 * returns once the loop runs dry, which happens when the coroutine has finished. run starts the
 * program with standard error discarded and races feed_and_collect against a timer. When the timer
 * wins, or an exception escapes, the process tree is killed. All outcomes are written in place
 * into the ToolRun that run_tool returns.
 */
#include "account/tool_run.hpp"

#include <variant>

#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::desktop {

namespace {

using namespace asio::experimental::awaitable_operators;

// Bounds what a misbehaving tool can make this process hold.
constexpr size_t kMaxOutputBytes = 1u << 20;

asio::awaitable<common::ExitStatus> feed_and_collect(common::Child& child, std::string input,
                                                     std::string& out) {
    // Input is written only when there is some, but standard input is always closed, so a tool
    // reading to end of input never waits. The write's result is ignored.
    if (!input.empty()) (void)co_await child.writeStdin(std::move(input));
    child.closeStdin();
    for (;;) {
        std::string chunk = co_await child.readStdout();
        // An empty chunk marks the end of the output.
        if (chunk.empty()) break;
        // Past the limit, output is still read but dropped. Because the size is checked before
        // appending, the kept text exceeds 1 MiB by at most one chunk.
        if (out.size() < kMaxOutputBytes) out += chunk;
    }
    co_return co_await child.wait();
}

asio::awaitable<void> run(const std::string& program, const std::vector<std::string>& args, std::string input,
                          std::chrono::milliseconds limit, std::optional<common::EnvMap> env,
                          ToolRun& result) {
    auto executor = co_await asio::this_coro::executor;
    common::SpawnOptions options;
    options.env = std::move(env);
    options.stderrMode = common::Stdio::Null;
    auto child = common::spawnCommand(executor, program, args, options);
    if (!child) {
        result.start_error = child.message();
        co_return;
    }
    result.started = true;
    asio::steady_timer timer(executor);
    timer.expires_after(limit);
    // Index 0 holds the tool's exit status; index 1 means the timer fired first.
    std::variant<common::ExitStatus, std::monostate> outcome;
    try {
        // The || operator completes with whichever side finishes first and cancels the other.
        outcome = co_await (feed_and_collect(*child, std::move(input), result.output) ||
                            timer.async_wait(asio::use_awaitable));
    } catch (...) {
        common::killTree(*child);
        throw;
    }
    // On a timeout, started stays true and exit_code stays empty.
    if (outcome.index() == 1) {
        common::killTree(*child);
        co_return;
    }
    result.exit_code = std::get<0>(outcome).code;
}

}  // namespace

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                 std::chrono::milliseconds limit, const std::optional<common::EnvMap>& env) {
    asio::io_context io;
    ToolRun result;
    asio::co_spawn(io, run(program, args, input, limit, env, result), asio::detached);
    io.run();
    return result;
}

}  // namespace velkarin::desktop

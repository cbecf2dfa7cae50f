/*
 * Starts a program through common::spawnCommand with standard input set to null. A shared State
 * holds the child and the kept tails of its output. Two detached coroutines on the same executor
 * read standard output and standard error until an empty chunk arrives, and each holds a reference
 * to State. wait and stop also copy the pointer before suspending, so State outlives the handle
 * while any of them runs. TempFolder creates its folder with mkdtemp and removes it recursively,
 * ignoring errors.
 */
#include "running_child.hpp"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "velkarin/common/kill_tree.hpp"

namespace velkarin::bench {

namespace {
constexpr size_t kKeptOutputBytes = 16 * 1024;

void keepTail(std::string& kept, const std::string& chunk) {
    kept += chunk;
    // Keeps only the newest 16 KiB: 16380 kept bytes plus a 10-byte chunk give 16390, so the first
    // 6 bytes are erased.
    if (kept.size() > kKeptOutputBytes) kept.erase(0, kept.size() - kKeptOutputBytes);
}
}  // namespace

struct RunningChild::State {
    explicit State(common::Child c) : child(std::move(c)) {}
    common::Child child;
    std::string out;
    std::string err;
};

common::Result<RunningChild> RunningChild::start(const asio::any_io_executor& executor,
                                                 const std::string& program,
                                                 const std::vector<std::string>& args, common::EnvMap env) {
    common::SpawnOptions options;
    options.env = std::move(env);
    options.stdinMode = common::Stdio::Null;
    auto child = common::spawnCommand(executor, program, args, options);
    if (!child) return common::fail(child.message());
    auto state = std::make_shared<State>(std::move(child).value());
    // Both streams are drained as they come, so a chatty child never blocks on a full pipe.
    asio::co_spawn(
        executor,
        [state]() -> asio::awaitable<void> {
            // An empty chunk ends the stream and the loop.
            for (std::string chunk; !(chunk = co_await state->child.readStdout()).empty();)
                keepTail(state->out, chunk);
        },
        asio::detached);
    asio::co_spawn(
        executor,
        [state]() -> asio::awaitable<void> {
            for (std::string chunk; !(chunk = co_await state->child.readStderr()).empty();)
                keepTail(state->err, chunk);
        },
        asio::detached);
    return RunningChild(std::move(state));
}

RunningChild::RunningChild(std::shared_ptr<State> state) : state_(std::move(state)) {}

RunningChild::~RunningChild() {
    // A moved-from handle has a null state_ and kills nothing.
    if (state_) common::killTree(state_->child);
}

pid_t RunningChild::pid() const {
    return state_->child.pid();
}

bool RunningChild::running() {
    return !state_->child.ended();
}

std::string RunningChild::output() const {
    return state_->out + state_->err;
}

asio::awaitable<common::ExitStatus> RunningChild::wait() {
    // The local copy keeps State alive if the handle is destroyed while this coroutine is
    // suspended.
    auto state = state_;
    co_return co_await state->child.wait();
}

asio::awaitable<common::ExitStatus> RunningChild::stop() {
    auto state = state_;
    common::killTree(state->child);
    co_return co_await state->child.wait();
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkarin-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable std::string.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace velkarin::bench

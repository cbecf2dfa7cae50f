#include "running_child.hpp"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace velkarin::bench {

namespace {
constexpr size_t kKeptOutputBytes = 16 * 1024;

void keepTail(std::string& kept, const std::string& chunk) {
    kept += chunk;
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
    if (state_ && !state_->child.ended()) state_->child.signal(SIGKILL);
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

asio::awaitable<common::ExitStatus> RunningChild::stop(std::chrono::milliseconds grace) {
    using namespace asio::experimental::awaitable_operators;
    auto state = state_;
    state->child.signal(SIGTERM);
    asio::steady_timer timer(co_await asio::this_coro::executor, grace);
    auto ended = co_await (state->child.wait() || timer.async_wait(asio::use_awaitable));
    if (ended.index() == 0) co_return std::get<0>(ended);
    state->child.signal(SIGKILL);
    co_return co_await state->child.wait();
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkarin-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace velkarin::bench

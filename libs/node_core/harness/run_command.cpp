// run_command: a shell command whose whole process group the time limit and a cancellation stop.
#include "run_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "harness_texts.hpp"
#include "local_files.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node::harness {

namespace {

using namespace asio::experimental::awaitable_operators;
using Timer = asio::steady_timer;

// The collected output: decoded as it arrives, kept while shorter than OUTPUT_MAX characters.
struct Collected {
    common::Utf8StreamDecoder decoder;
    std::string text;
    size_t chars = 0;

    void add(std::string_view bytes) {
        if (chars >= OUTPUT_MAX) return;
        const std::string piece = decoder.feed(bytes);
        text += piece;
        chars += common::codePointCount(piece);
    }
    std::string finish() {
        if (chars < OUTPUT_MAX) text += decoder.finish();
        text.resize(common::codePointBoundary(text, OUTPUT_MAX));
        return std::move(text);
    }
};

asio::awaitable<void> drain(asio::posix::stream_descriptor& pipe, Collected& out) {
    std::string buffer(65536, '\0');
    for (;;) {
        auto [ec, n] =
            co_await pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (n > 0) out.add(std::string_view(buffer.data(), n));
        if (ec) co_return;
    }
}

asio::awaitable<std::tuple<boost::system::error_code>> expiry(Timer& timer) {
    co_return co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Forgets the abort listener on every way out, so it never touches a timer that is gone.
struct ListenerGuard {
    const common::AbortSignal* signal;
    size_t id;
    ~ListenerGuard() {
        if (signal) signal->remove(id);
    }
};

}  // namespace

asio::awaitable<std::string> runShellCommand(std::string command, std::filesystem::path workDir,
                                             common::EnvMap env, std::chrono::milliseconds limit,
                                             const common::AbortSignal* signal) {
    const auto executor = co_await asio::this_coro::executor;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        co_return tool_texts::commandNotStarted(std::system_category().message(errno));
    }
    asio::posix::stream_descriptor pipe(executor, fds[0]);
    common::SpawnOptions options;
    options.cwd = std::move(workDir);
    options.env = common::scrubChildEnv(env);
    options.stdinMode = common::Stdio::Null;
    options.stdoutMode = common::Stdio::Descriptor;
    options.stderrMode = common::Stdio::Descriptor;
    options.stdoutFd = fds[1];
    options.stderrFd = fds[1];
    options.newProcessGroup = true;
    auto spawned = common::spawnCommand(executor, "/bin/sh", {"-c", command}, options);
    ::close(fds[1]);  // the child holds its own copies; end of file comes when the last one closes
    if (!spawned) co_return tool_texts::commandNotStarted(spawned.message());
    common::Child child = std::move(spawned).value();

    Timer deadline(executor, limit);
    // Set to the distant past on abort: that ends a pending wait and every later one at once.
    Timer aborted(executor, Timer::time_point::max());
    ListenerGuard guard{
        signal, signal ? signal->onAbort([&aborted] { aborted.expires_at(Timer::time_point::min()); }) : 0};

    Collected out;
    common::ExitStatus status;
    // Output first: "close" is when every holder of the pipe has let go. Then the shell's end.
    const auto streams = co_await (drain(pipe, out) || expiry(deadline) || expiry(aborted));
    if (streams.index() == 0) {
        const auto exited = co_await (child.wait() || expiry(deadline) || expiry(aborted));
        if (exited.index() == 0) {
            status = std::get<0>(exited);
        } else {
            common::killTree(child);
            status = co_await child.wait();
        }
    } else {
        common::killTree(child);
        status = co_await child.wait();
    }
    const std::string code = status.code ? std::to_string(*status.code) : "?";
    co_return out.finish() + "\n" + tool_texts::exitCode(code);
}

}  // namespace velkarin::node::harness

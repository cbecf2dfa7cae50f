// The pseudo-terminal backend: forkpty makes the shell the leader of a new session whose
// controlling terminal is the slave side; the node keeps the master side.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "shell_process.hpp"
#include "shell_reaper.hpp"
#include "sweep/process_sweep.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core {

namespace {

constexpr size_t kReadChunk = 64 << 10;

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

class PtyShell : public ShellProcess, public std::enable_shared_from_this<PtyShell> {
  public:
    PtyShell(const asio::any_io_executor& executor, int master, pid_t pid, ShellEvents events)
        : master_(executor, master), reaper_(executor, pid), events_(std::move(events)) {}

    pid_t pid() const override { return reaper_.pid(); }

    void write(std::string data) override {
        if (killed_ || data.empty()) return;
        // A keystroke goes to the terminal at once; only what it cannot take now waits, in order.
        if (pending_.empty()) {
            const ssize_t n = ::write(master_.native_handle(), data.data(), data.size());
            if (n == static_cast<ssize_t>(data.size())) return;
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;  // the terminal is gone
            if (n > 0) data.erase(0, static_cast<size_t>(n));
        }
        pending_.push_back(std::move(data));
        if (pending_.size() == 1)
            asio::co_spawn(master_.get_executor(), writeAll(shared_from_this()), asio::detached);
    }

    void resize(int cols, int rows) override {
        if (killed_ || !master_.is_open()) return;
        winsize size{};
        size.ws_col = static_cast<unsigned short>(cols);
        size.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(master_.native_handle(), TIOCSWINSZ, &size);
    }

    void kill() override {
        if (killed_) return;
        killed_ = true;
        killMembers(reaper_.pid(), Membership::Session);
    }

    asio::awaitable<void> gone() override { co_await reaper_.gone(); }

    void begin() { asio::co_spawn(master_.get_executor(), run(shared_from_this()), asio::detached); }

  private:
    static asio::awaitable<void> writeAll(std::shared_ptr<PtyShell> self) {
        while (!self->pending_.empty() && !self->killed_) {
            auto [ec, n] = co_await asio::async_write(self->master_, asio::buffer(self->pending_.front()),
                                                      asio::as_tuple(asio::use_awaitable));
            if (ec) break;
            self->pending_.pop_front();
        }
        self->pending_.clear();
    }

    // Reads until the slave side is closed by every process (EIO), while the shell runs. Reading
    // first and waiting only when nothing is there keeps a keystroke's echo to one read: waiting
    // first re-arms the terminal in epoll on every turn, and that re-arm waits for the terminal's
    // own queued work.
    static asio::awaitable<void> pump(std::shared_ptr<PtyShell> self) {
        common::Utf8StreamDecoder decoder;
        const auto buffer = std::make_unique_for_overwrite<char[]>(kReadChunk);
        for (;;) {
            if (self->events_.writable && !self->killed_) co_await self->events_.writable();
            auto [ec, n] = co_await self->master_.async_read_some(asio::buffer(buffer.get(), kReadChunk),
                                                                  asio::as_tuple(asio::use_awaitable));
            if (ec == asio::error::interrupted) continue;
            if (ec || n == 0) break;
            std::string text = decoder.feed(std::string_view(buffer.get(), n));
            if (!text.empty() && !self->killed_) self->events_.data(std::move(text));
        }
        if (std::string rest = decoder.finish(); !rest.empty() && !self->killed_)
            self->events_.data(std::move(rest));
    }

    static asio::awaitable<void> run(std::shared_ptr<PtyShell> self) {
        using namespace asio::experimental::awaitable_operators;
        // The shell's exit does not end the session's other processes; they are swept so that the
        // slave side closes and the pump sees the end of the output.
        auto exitAndSweep = [self]() -> asio::awaitable<std::optional<int>> {
            auto code = co_await self->reaper_.waitShell();
            self->reaper_.sweepInBackground(Membership::Session, self);
            co_return code;
        };
        const auto code = co_await (exitAndSweep() && pump(self));
        boost::system::error_code closeEc;
        self->master_.close(closeEc);
        if (!self->killed_) {
            self->killed_ = true;
            self->events_.exit(code);
        }
    }

    asio::posix::stream_descriptor master_;
    ShellReaper reaper_;
    ShellEvents events_;
    std::deque<std::string> pending_;
    bool killed_ = false;
};

}  // namespace

bool ptyAvailable() {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::grantpt(fd) == 0 && ::unlockpt(fd) == 0;
    ::close(fd);
    return ok;
}

common::Result<std::shared_ptr<ShellProcess>> startPtyShell(const asio::any_io_executor& executor,
                                                            const ShellSpec& launch, ShellEvents events) {
    std::vector<std::string> argStrings{launch.program};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : launch.env) envStrings.push_back(name + "=" + value);
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return common::fail(std::string("pipe: ") + std::strerror(errno));
    winsize size{};
    size.ws_col = static_cast<unsigned short>(launch.cols);
    size.ws_row = static_cast<unsigned short>(launch.rows);

    // Everything the child touches is prepared above: after fork it makes only async-signal-safe
    // calls. Signals stay blocked across fork so no handler of the node runs in the child.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int err = 0;
        if (::chdir(launch.cwd.c_str()) != 0) {
            err = errno;
        } else {
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execve(argv[0], argv.data(), envp.data());
            err = errno;
        }
        while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return common::fail(std::string("forkpty: ") + std::strerror(forkError));
    }
    int childError = 0;
    ssize_t got;
    while ((got = ::read(report[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        ::close(master);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return common::fail(launch.program + ": " + std::strerror(childError));
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    auto shell = std::make_shared<PtyShell>(executor, master, pid, std::move(events));
    shell->begin();
    return std::shared_ptr<ShellProcess>(shell);
}

}  // namespace velkarin::node_core

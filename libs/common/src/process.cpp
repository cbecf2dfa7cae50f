#include "velkarin/common/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "process_state.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "velkarin/common/platform.hpp"
#include "velkarin/common/unique_fd.hpp"

namespace velkarin::common {

namespace {
// glibc names no idtype for waiting on a pidfd; the kernel's value is 3.
constexpr auto kWaitPidfd = static_cast<idtype_t>(3);
// A child's output pipes are made this large where the system allows (Linux; the default is
// 64 KiB), so a child that prints a lot is read in fewer, larger chunks.
constexpr int kOutputPipeBytes = 256 << 10;
constexpr size_t kMaxChunkBytes = kOutputPipeBytes;

// Called through syscall(): not every C library declares these wrappers usably from C++.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSendSignal(int pidfd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

std::string sysError(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

void ignoreSigpipeOnce() {
    static const bool done = [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// Moves a new descriptor above the standard streams, so that placing the child's streams with
// dup2 can never overwrite one of the others (possible when this process runs with 0-2 closed).
int aboveStdio(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

struct PipePair {
    UniqueFd read, write;
};

Status makePipe(PipePair& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(sysError("pipe", errno));
    p.read.fd = aboveStdio(fds[0]);
    p.write.fd = aboveStdio(fds[1]);
    if (p.read.fd < 0 || p.write.fd < 0) return fail(sysError("pipe", errno));
    return Ok{};
}

// Which step failed in the child before the program ran; sent back over the report pipe.
enum class ChildStep : int { Group, Stdio, Cwd, Exec };
struct ChildFailure {
    ChildStep step;
    int error;
};

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls are
// made (no allocation), since other threads may hold the allocator's locks.
struct ChildPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* cwd;
    bool newGroup;
    std::array<int, 3> stdio;
    int reportFd;
};

[[noreturn]] void reportAndExit(int reportFd, ChildStep step, int error) {
    const ChildFailure failure{step, error};
    while (::write(reportFd, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void runChild(const ChildPlan& plan) {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigemptyset(&defaults.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
        ::sigaction(sig, &defaults, nullptr);  // fails harmlessly for KILL, STOP
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (plan.newGroup && ::setpgid(0, 0) != 0) reportAndExit(plan.reportFd, ChildStep::Group, errno);
    for (int target = 0; target < 3; ++target) {
        // Sources are all above 2, so dup2 always makes a fresh descriptor without close-on-exec.
        if (::dup2(plan.stdio[target], target) < 0) reportAndExit(plan.reportFd, ChildStep::Stdio, errno);
    }
    if (plan.cwd && ::chdir(plan.cwd) != 0) reportAndExit(plan.reportFd, ChildStep::Cwd, errno);
    // Descriptors opened elsewhere in this process without close-on-exec must not reach the child.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(plan.path, plan.argv, plan.envp);
    reportAndExit(plan.reportFd, ChildStep::Exec, errno);
}

std::string describeFailure(const ChildFailure& failure, const std::string& program,
                            const SpawnOptions& options) {
    switch (failure.step) {
        case ChildStep::Group:
            return sysError("setpgid", failure.error);
        case ChildStep::Stdio:
            return sysError("dup2", failure.error);
        case ChildStep::Cwd:
            return sysError("chdir " + options.cwd->string(), failure.error);
        case ChildStep::Exec:
            break;
    }
    return sysError("spawn " + program, failure.error);
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

bool holdsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// The system takes arguments and environment entries as C strings: a NUL would silently end one
// early, so the child would run with other values than the caller gave.
Status refuseNul(const std::string& command, const std::vector<std::string>& args, const EnvMap& env) {
    const std::string shown(command.substr(0, command.find('\0')));
    if (holdsNul(command) || std::any_of(args.begin(), args.end(), holdsNul))
        return fail("spawn " + shown + ": an argument holds a NUL byte");
    for (const auto& [name, value] : env) {
        if (holdsNul(name) || holdsNul(value))
            return fail("spawn " + shown + ": an environment entry holds a NUL byte");
    }
    return Ok{};
}

void waitBlocking(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Holding `state` keeps the stream alive across the suspension even if the handle goes away.
asio::awaitable<std::string> readChunk(std::shared_ptr<detail::ChildState> state, bool fromStdout) {
    auto& stream = fromStdout ? state->out : state->err;
    for (;;) {
        if (!stream.is_open()) co_return std::string();
        // Wait first and size the buffer to what is there, so an idle reader holds no buffer.
        auto [ec] = co_await stream.async_wait(asio::posix::descriptor_base::wait_read,
                                               asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return std::string();
        int available = 0;
        if (::ioctl(stream.native_handle(), FIONREAD, &available) != 0) available = 0;
        std::string chunk(std::clamp<size_t>(static_cast<size_t>(available), 1, kMaxChunkBytes), '\0');
        boost::system::error_code readEc;
        const size_t n = stream.read_some(asio::buffer(chunk), readEc);
        if (readEc == asio::error::would_block || readEc == asio::error::try_again) continue;
        if (readEc) {
            boost::system::error_code ignored;
            stream.close(ignored);
            co_return std::string();
        }
        chunk.resize(n);
        co_return chunk;
    }
}
}  // namespace

namespace detail {

ChildState::~ChildState() {
    // Reap a child that has already ended; one that still runs is left to its owner's contract.
    if (pid > 0 && pidfd.is_open()) reap();
}

bool ChildState::reap() {
    if (status) return true;
    siginfo_t info{};
    while (::waitid(kWaitPidfd, static_cast<id_t>(pidfd.native_handle()), &info, WEXITED | WNOHANG) != 0) {
        if (errno == EINTR) continue;
        status = ExitStatus{};  // someone else reaped it
        return true;
    }
    if (info.si_pid == 0) return false;
    if (info.si_code == CLD_EXITED)
        status = ExitStatus{info.si_status, std::nullopt};
    else
        status = ExitStatus{std::nullopt, info.si_status};
    return true;
}

asio::awaitable<ExitStatus> ChildState::waitExit() {
    while (!reap()) {
        auto [ec] = co_await pidfd.async_wait(asio::posix::descriptor_base::wait_read,
                                              asio::as_tuple(asio::use_awaitable));
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) {
            status = ExitStatus{};
            break;
        }
    }
    co_return *status;
}

bool ChildState::signalChild(int sig) {
    return pidfdSendSignal(pidfd.native_handle(), sig) == 0;
}

bool ChildState::signalTree(int sig) {
    // A group with a member left keeps its id reserved, even once its leader has been reaped.
    const bool group = leadsGroup && ::kill(-pgid, sig) == 0;
    // The child itself may have left its group (setsid); its pidfd names it until it is reaped.
    const bool child = !status && signalChild(sig);
    return group || child;
}

bool ChildState::groupAlive() const {
    return leadsGroup && ::kill(-pgid, 0) == 0;
}

void ChildState::closePipes() {
    boost::system::error_code ignored;
    in.close(ignored);
    out.close(ignored);
    err.close(ignored);
}

}  // namespace detail

Child::Child(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        if (state_) state_->closePipes();
        state_ = std::move(other.state_);
    }
    return *this;
}
Child::~Child() {
    if (state_) state_->closePipes();
}

pid_t Child::pid() const {
    return state_->pid;
}
pid_t Child::processGroup() const {
    return state_->pgid;
}
bool Child::leadsGroup() const {
    return state_->leadsGroup;
}
bool Child::ended() {
    return state_->reap();
}
std::optional<ExitStatus> Child::exitStatus() const {
    return state_->status;
}
bool Child::signal(int sig) {
    return !state_->status && state_->signalChild(sig);
}

asio::awaitable<std::string> Child::readStdout() {
    return readChunk(state_, true);
}

asio::awaitable<std::string> Child::readStderr() {
    return readChunk(state_, false);
}

asio::awaitable<std::string> Child::read(bool fromStdout) {
    return readChunk(state_, fromStdout);
}

asio::awaitable<Status> Child::writeStdin(std::string data) {
    auto state = state_;
    if (!state->in.is_open()) co_return fail("write stdin: not open");
    auto [ec, n] =
        co_await asio::async_write(state->in, asio::buffer(data), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
    if (ec) co_return fail("write stdin: " + ec.message());
    co_return Ok{};
}

void Child::closeStdin() {
    boost::system::error_code ignored;
    state_->in.close(ignored);
}

asio::awaitable<ExitStatus> Child::wait() {
    auto state = state_;  // the handle may be moved or destroyed while this waits
    co_return co_await state->waitExit();
}

Result<Child> spawnCommand(const asio::any_io_executor& executor, const std::string& command,
                           const std::vector<std::string>& args, const SpawnOptions& options) {
    ignoreSigpipeOnce();
    const EnvMap env = options.env ? *options.env : currentEnvironment();
    if (auto refused = refuseNul(command, args, env); !refused) return refused.error();

    std::string path = command;
    if (command.find('/') == std::string::npos) {
        auto found = findOnPath(command, env, platformName());
        if (!found) return fail(sysError("spawn " + command, ENOENT));
        path = std::move(*found);
    }

    std::vector<std::string> argStrings{command};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    envStrings.reserve(env.size());
    for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);
    const std::string cwd = options.cwd ? options.cwd->string() : std::string();

    // Inherited streams and the caller's descriptors are duplicated above the standard streams,
    // like every other source of the child's streams (see runChild).
    std::array<UniqueFd, 3> given;
    const std::array<std::pair<Stdio, int>, 3> passed = {std::pair{options.stdinMode, 0},
                                                         {options.stdoutMode, options.stdoutFd},
                                                         {options.stderrMode, options.stderrFd}};
    for (size_t index = 0; index < 3; ++index) {
        const auto [mode, callerFd] = passed[index];
        if (mode != Stdio::Inherit && mode != Stdio::Descriptor) continue;
        const int source = mode == Stdio::Inherit ? static_cast<int>(index) : callerFd;
        if (mode == Stdio::Descriptor && (index == 0 || source < 0))
            return fail("spawn " + command + ": no descriptor for stream " + std::to_string(index));
        given[index].fd = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
        if (given[index].fd < 0) return fail(sysError("dup " + std::to_string(source), errno));
    }

    UniqueFd devNull;
    const bool anyNull = options.stdinMode == Stdio::Null || options.stdoutMode == Stdio::Null ||
                         options.stderrMode == Stdio::Null;
    if (anyNull) {
        devNull.fd = aboveStdio(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (devNull.fd < 0) return fail(sysError("open /dev/null", errno));
    }
    PipePair stdinPipe, stdoutPipe, stderrPipe, report;
    const std::array<std::pair<Stdio, PipePair*>, 3> streams = {std::pair{options.stdinMode, &stdinPipe},
                                                                {options.stdoutMode, &stdoutPipe},
                                                                {options.stderrMode, &stderrPipe}};
    for (const auto& [mode, pipe] : streams) {
        if (mode != Stdio::Pipe) continue;
        if (auto st = makePipe(*pipe); !st) return st.error();
#ifdef F_SETPIPE_SZ
        // Refused above the user's pipe allowance; the pipe then keeps its default size.
        if (pipe != &stdinPipe) (void)::fcntl(pipe->read.fd, F_SETPIPE_SZ, kOutputPipeBytes);
#endif
    }
    if (auto st = makePipe(report); !st) return st.error();

    const auto childEnd = [&](int index) {
        const auto& [mode, pipe] = streams[static_cast<size_t>(index)];
        if (mode == Stdio::Null) return devNull.fd;
        if (mode != Stdio::Pipe) return given[static_cast<size_t>(index)].fd;
        return index == 0 ? pipe->read.fd : pipe->write.fd;
    };
    const ChildPlan plan{path.c_str(),
                         argv.data(),
                         envp.data(),
                         options.cwd ? cwd.c_str() : nullptr,
                         options.newProcessGroup,
                         {childEnd(0), childEnd(1), childEnd(2)},
                         report.write.fd};

    // Signals stay blocked across fork so that no handler of this process runs in the child
    // before the child has reset the dispositions.
    sigset_t all, previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) runChild(plan);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return fail(sysError("fork", forkError));

    // The child's ends belong to the child now.
    stdinPipe.read.reset();
    stdoutPipe.write.reset();
    stderrPipe.write.reset();
    devNull.reset();
    for (auto& fd : given) fd.reset();
    report.write.reset();

    // The report pipe closes on a successful exec (close-on-exec) or carries the failed step.
    ChildFailure failure{};
    ssize_t got;
    while ((got = ::read(report.read.fd, &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
        waitBlocking(pid);
        return fail(describeFailure(failure, command, options));
    }

    UniqueFd pidfd(aboveStdio(pidfdOpen(pid)));
    if (pidfd.fd < 0) {
        const int err = errno;
        ::kill(pid, SIGKILL);
        waitBlocking(pid);
        return fail(sysError("pidfd_open", err));
    }

    auto state = std::make_shared<detail::ChildState>(executor);
    state->pid = pid;
    state->leadsGroup = options.newProcessGroup;
    state->pgid = options.newProcessGroup ? pid : ::getpgrp();
    boost::system::error_code ec;
    state->pidfd.assign(pidfd.fd, ec);
    if (!ec) pidfd.release();
    if (ec) {
        ::kill(pid, SIGKILL);
        waitBlocking(pid);
        return fail("pidfd: " + ec.message());
    }
    const auto attach = [&ec](asio::posix::stream_descriptor& stream, UniqueFd& end) {
        if (ec) return;
        stream.assign(end.fd, ec);
        if (ec) return;
        end.release();
        stream.non_blocking(true, ec);
    };
    if (options.stdinMode == Stdio::Pipe) attach(state->in, stdinPipe.write);
    if (options.stdoutMode == Stdio::Pipe) attach(state->out, stdoutPipe.read);
    if (options.stderrMode == Stdio::Pipe) attach(state->err, stderrPipe.read);
    if (ec) {
        state->signalChild(SIGKILL);
        waitBlocking(pid);
        return fail("pipe: " + ec.message());
    }
    return Child(std::move(state));
}

}  // namespace velkarin::common

#include "shell_reaper.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace velkarin::node_core {

namespace {
// glibc names no idtype for waiting on a pidfd; the kernel's value is 3.
constexpr auto kWaitPidfd = static_cast<idtype_t>(3);
}  // namespace

ShellReaper::ShellReaper(const asio::any_io_executor& executor, pid_t pid)
    : pid_(pid), pidfd_(executor), gone_(executor) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) pidfd_.assign(fd);
}

ShellReaper::~ShellReaper() {
    // A shell that still runs here was never waited for: end it rather than leave it behind.
    if (!reaped_) {
        killMembers(pid_, Membership::Session);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

asio::awaitable<std::optional<int>> ShellReaper::waitShell() {
    for (;;) {
        siginfo_t info{};
        int rc;
        if (pidfd_.is_open())
            rc = ::waitid(kWaitPidfd, static_cast<id_t>(pidfd_.native_handle()), &info, WEXITED | WNOHANG);
        else
            rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
        if (rc != 0 && errno == EINTR) continue;
        if (rc != 0) {
            reaped_ = true;  // someone else reaped it
            co_return std::nullopt;
        }
        if (info.si_pid != 0) {
            reaped_ = true;
            if (info.si_code == CLD_EXITED) co_return info.si_status;
            co_return std::nullopt;
        }
        if (pidfd_.is_open()) {
            co_await pidfd_.async_wait(asio::posix::descriptor_base::wait_read,
                                       asio::as_tuple(asio::use_awaitable));
        } else {
            asio::steady_timer poll(pidfd_.get_executor(), std::chrono::milliseconds(20));
            co_await poll.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    }
}

void ShellReaper::sweepInBackground(Membership by, std::shared_ptr<void> owner) {
    asio::co_spawn(
        pidfd_.get_executor(),
        [this, by, owner = std::move(owner)]() -> asio::awaitable<void> {
            co_await sweepMembers(pid_, by);
            gone_.set();
        },
        asio::detached);
}

}  // namespace velkarin::node_core

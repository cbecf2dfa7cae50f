/*
 * Opens pseudo-terminal pairs with openpty, or starts a command on a new pair with forkpty. In
 * both cases the master descriptor becomes a non-blocking Asio stream on the caller's executor. A
 * RawPty owns the slave descriptor of a bare pair, or the pid of a spawned command. Its destructor
 * kills and reaps any command still recorded and closes any slave it holds.
 */
#include "raw_pty.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkarin::bench {

namespace {

constexpr unsigned short kCols = 80, kRows = 24;

void makeNonBlocking(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

RawPty::RawPty(asio::posix::stream_descriptor master, int slave, pid_t pid)
    : master_(std::move(master)), slave_(slave), pid_(pid) {}

RawPty::RawPty(RawPty&& other) noexcept
    : master_(std::move(other.master_)), slave_(other.slave_), pid_(other.pid_) {
    // The moved-from object no longer owns anything, so its destructor neither kills nor closes.
    other.slave_ = -1;
    other.pid_ = -1;
}

RawPty::~RawPty() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        wait();
    }
    if (slave_ >= 0) ::close(slave_);
}

common::Result<RawPty> RawPty::openPair(const asio::any_io_executor& executor) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_col = kCols;
    size.ws_row = kRows;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return common::fail(std::string("openpty: ") + std::strerror(errno));
    makeNonBlocking(master);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    return RawPty(asio::posix::stream_descriptor(executor, master), slave, -1);
}

common::Result<RawPty> RawPty::spawn(const asio::any_io_executor& executor,
                                     const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    winsize size{};
    size.ws_col = kCols;
    size.ws_row = kRows;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return common::fail(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    makeNonBlocking(master);
    return RawPty(asio::posix::stream_descriptor(executor, master), -1, pid);
}

void RawPty::discardInput() {
    if (slave_ >= 0) ::tcflush(slave_, TCIFLUSH);
}

int RawPty::wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Clearing the pid stops the destructor from waiting a second time; a later wait() returns -1.
    pid_ = -1;
    // A death by signal maps to 128 plus its number, e.g. SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace velkarin::bench

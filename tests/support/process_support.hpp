#pragma once
// Helpers for the tests of child processes: running a coroutine to the end of the event loop,
// draining a child's streams, and reading the state of processes from /proc.
#include <sys/types.h>

#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::testing {

//! Runs the coroutine that `make` returns on `io` until the loop runs out of work, then rethrows
//! whatever the coroutine threw.
template <typename Make>
void runUntilIdle(asio::io_context& io, Make&& make) {
    std::exception_ptr error;
    asio::co_spawn(io, make(), [&error](std::exception_ptr e) { error = e; });
    io.run();
    io.restart();
    if (error) std::rethrow_exception(error);
}

//! Everything left on the child's standard output (or error) until end of stream.
inline asio::awaitable<std::string> readAll(common::Child& child, bool fromStdout = true) {
    std::string all;
    for (;;) {
        std::string chunk = co_await child.read(fromStdout);
        if (chunk.empty()) co_return all;
        all += chunk;
    }
}

struct ProcStat {
    char state = '?';  //!< R, S, D, Z, T, ...
    pid_t ppid = 0;
    pid_t pgrp = 0;
};

//! The process's state from /proc/<pid>/stat, or nothing when it no longer exists.
std::optional<ProcStat> procStat(pid_t pid);

//! Processes in group `pgid` that are not zombies.
std::vector<pid_t> liveGroupMembers(pid_t pgid);

//! Waits (at most `limit`) for the group to have no live member left, which a SIGKILL'd group
//! reaches a moment after the signal (longer on a busy machine); the members still alive at the end.
std::vector<pid_t> groupLeftAfter(pid_t pgid, std::chrono::seconds limit = std::chrono::seconds(5));

//! Children of this process, zombies included.
std::vector<pid_t> childrenOfThisProcess();

//! The open descriptor numbers of process `pid` ("self" for this one when pid is 0).
std::set<int> openFds(pid_t pid = 0);

//! The first field of /proc/<pid>/syscall: the number of the system call it is blocked in, or -1.
long blockedSyscall(pid_t pid);

//! The bytes process `pid` has written so far (wchar of /proc/<pid>/io), or -1.
long long bytesWritten(pid_t pid);

}  // namespace velkarin::testing

/*
 * Reads Linux /proc to inspect processes: procStat parses one process's stat line, and the group
 * and child queries filter every listed process through it, while the descriptor, syscall and
 * write-count helpers read other /proc files of one process. Each lookup is a one-shot snapshot,
 * so a process may vanish between listing /proc and reading its files; such misses become an empty
 * optional or -1, or the process is skipped. groupLeftAfter polls liveGroupMembers until the group
 * empties or its time runs out.
 */
#include "process_support.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace velkarin::testing {

namespace fs = std::filesystem;

std::optional<ProcStat> procStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The command name is in parentheses and may itself hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    ProcStat st;
    rest >> st.state >> st.ppid >> st.pgrp;
    // If any of the three fields fails to parse, as with a truncated read, the result is nothing
    // rather than a partial record.
    if (!rest) return std::nullopt;
    return st;
}

namespace {
std::vector<pid_t> allPids() {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries are processes, so entries such as "self" are skipped; the
        // error_code makes an unreadable /proc give an empty list.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}
}  // namespace

std::vector<pid_t> liveGroupMembers(pid_t pgid) {
    std::vector<pid_t> out;
    for (const pid_t pid : allPids()) {
        const auto st = procStat(pid);
        // Zombies have exited but are not yet reaped, so they are not counted as live.
        if (st && st->pgrp == pgid && st->state != 'Z') out.push_back(pid);
    }
    return out;
}

std::vector<pid_t> groupLeftAfter(pid_t pgid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto live = liveGroupMembers(pgid);
    // The check comes before the sleep, so an already-empty group returns at once; after the
    // deadline the last snapshot is returned.
    while (!live.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        live = liveGroupMembers(pgid);
    }
    return live;
}

std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> out;
    for (const pid_t pid : allPids()) {
        const auto st = procStat(pid);
        if (st && st->ppid == ::getpid()) out.push_back(pid);
    }
    return out;
}

std::set<int> openFds(pid_t pid) {
    std::set<int> fds;
    const std::string dir = pid == 0 ? "/proc/self/fd" : "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        fds.insert(std::stoi(entry.path().filename().string()));
    return fds;
}

long blockedSyscall(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    // "running" means the process was on a CPU rather than inside a call, so there is no call
    // number to report.
    if (!(in >> first) || first == "running") return -1;
    try {
        return std::stol(first);
    } catch (const std::exception&) {
        return -1;
    }
}

long long bytesWritten(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (in >> key >> value) {
        // Scans the key/value pairs in order until the wchar: line; a missing file or a missing
        // key gives -1.
        if (key == "wchar:") return value;
    }
    return -1;
}

}  // namespace velkarin::testing

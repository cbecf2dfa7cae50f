#include "process_sweep.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velkarin::node_core {

namespace {

struct StatLine {
    char state = '?';
    pid_t pgrp = 0;
    pid_t session = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session ..."; comm may hold spaces and
// parentheses, so the fields are read after the last ')'.
bool readStat(const std::filesystem::path& dir, StatLine& out) {
    std::ifstream in(dir / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(line.substr(close + 1));
    pid_t ppid = 0;
    return static_cast<bool>(fields >> out.state >> ppid >> out.pgrp >> out.session);
}

}  // namespace

std::vector<pid_t> livingMembers(pid_t id, Membership by) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        StatLine stat;
        if (!readStat(it->path(), stat) || stat.state == 'Z' || stat.state == 'X') continue;
        if ((by == Membership::Group ? stat.pgrp : stat.session) == id) found.push_back(std::stoi(name));
    }
    return found;
}

void killMembers(pid_t id, Membership by) {
    if (id <= 1) return;
    if (by == Membership::Group) {
        ::kill(-id, SIGKILL);
        return;
    }
    for (pid_t pid : livingMembers(id, by)) ::kill(pid, SIGKILL);
}

asio::awaitable<bool> sweepMembers(pid_t id, Membership by, std::chrono::milliseconds limit) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto until = std::chrono::steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        killMembers(id, by);
        if (livingMembers(id, by).empty()) co_return true;
        if (std::chrono::steady_clock::now() >= until) co_return false;
        timer.expires_after(pause);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        pause = std::min(pause * 2, std::chrono::milliseconds(100));
    }
}

}  // namespace velkarin::node_core

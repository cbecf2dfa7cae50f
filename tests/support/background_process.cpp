/*
 * Starts a program in a child process that leads its own process group, with standard input from
 * /dev/null and standard output and error written to the files out and err in the object's folder,
 * so a test can read them while the program runs. All waiting is done by polling: waitUntil
 * re-checks a predicate every 20 ms, waitForOutput re-reads the out file through it, and wait
 * polls waitpid without blocking until a deadline. Once wait has reaped the child, status_ holds
 * its status, and the destructor then leaves the process alone.
 */
#include "background_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace velkarin::testing {

namespace fs = std::filesystem;

namespace {
// Reads the whole file as bytes; a file that cannot be opened gives an empty string, because the
// stream then reads nothing.
std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // The argument and environment arrays are built before fork, so the child only passes them on
    // to execve.
    ExecStrings exec(argv, options.env);
    auto& args = exec.argv;
    auto& envp = exec.envp;
    const std::string outPath = (dir_ / "out").string(), errPath = (dir_ / "err").string();

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child leads a new group whose id is its pid, so the destructor's kill(-pid_) also
        // reaches anything the program starts.
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Closes each inherited descriptor from 3 to 1023 so the program does not keep the test's
        // files or sockets open; this also keeps openFileCount close to what the program itself
        // opens.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        // Exit code 126 means the change of directory failed, and 127 means execve failed; wait
        // reports both.
        if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent also sets the group, so the group exists whichever process runs first, and a kill
    // of -pid_ right after construction reaches it.
    setpgid(pid_, pid_);
}

BackgroundProcess::~BackgroundProcess() {
    // Only a child that wait has not reaped is killed: first its group, then the child itself, and
    // waitpid then reaps it.
    if (!status_ && pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
}

std::string BackgroundProcess::out() const {
    return readAll(dir_ / "out");
}
std::string BackgroundProcess::err() const {
    return readAll(dir_ / "err");
}

bool BackgroundProcess::waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool BackgroundProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return out().find(text) != std::string::npos; }, timeout);
}

// Signals only the child, not its group.
void BackgroundProcess::signal(int signo) const {
    ::kill(pid_, signo);
}

std::optional<int> BackgroundProcess::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        // WNOHANG returns 0 while the child runs, so the loop can keep its own deadline.
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            // A normal exit gives its code, and a death by signal gives 128 plus the signal, e.g.
            // SIGKILL (9) gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

size_t BackgroundProcess::openFileCount() const {
    size_t n = 0;
    // Counts the entries of the child's /proc fd folder; directory_iterator throws once the
    // process is gone.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd"))
        ++n;
    return n;
}

}  // namespace velkarin::testing

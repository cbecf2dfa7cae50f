/*
 * Test utilities: a temporary directory removed with its contents, lookups of built programs and
 * file modes, whole-file reads, and runProcess, which forks a program with a changed environment,
 * feeds its standard input and collects its output and error streams under a time limit.
 * ExecStrings owns the strings that its argv and envp pointer arrays point into, so it has to
 * outlive the exec call that uses them.
 */
#include "test_support.hpp"

#include "velkarin/common/atomic_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace velkarin::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl then names the created directory.
    std::string tmpl = (fs::temp_directory_path() / "velkarin-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The owner gets full rights first, so a test that left the directory unreadable or unwritable
    // does not block removal; errors are ignored.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& content, int mode) const {
    const fs::path p = path_ / name;
    // Intermediate directories are created, so a name like "a/b/c.txt" works.
    fs::create_directories(p.parent_path());
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f << content;
    }
    ::chmod(p.c_str(), static_cast<mode_t>(mode));
    return p;
}

std::string builtProgram(const std::string& name) {
    return std::string(VELKARIN_BIN_DIR) + "/" + name;
}

int fileMode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type; -1 when stat
    // fails.
    return static_cast<int>(st.st_mode & 07777);
}

ExecStrings::ExecStrings(const std::vector<std::string>& args,
                         const std::map<std::string, std::optional<std::string>>& changes)
    : argStrings(args) {
    std::map<std::string, std::string> env;
    // The current environment is copied into a map so changes override by name; the map also sorts
    // the final list by name.
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) {
        // An empty optional removes the variable; a value sets or replaces it.
        if (v)
            env[k] = *v;
        else
            env.erase(k);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    // The pointers are taken only after envStrings is complete, since growing the vector could
    // move the strings.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // Ignored so that writing input to a child that has exited returns an error instead of killing
    // the test process.
    signal(SIGPIPE, SIG_IGN);  // a child that exits early must not take the test down
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps these pipe ends out of the program; dup2 onto 0 to 2 makes copies without
    // that flag, so only the standard streams survive the exec.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    ExecStrings exec(argv, options.env);
    auto& args = exec.argv;
    auto& envp = exec.envp;

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // 126 marks a failed chdir and 127 a failed execve, both seen by the parent as the exit
        // code.
        if (options.cwd && chdir(options.cwd->c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent closes the child's ends so that its reads see end of stream once the child and
    // anything it started close theirs.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);

    ProcessResult result;
    size_t written = 0;
    int inFd = inPipe[1];
    // With no input, stdin is closed at once so the child sees end of file; otherwise it is made
    // non-blocking so a full pipe cannot stall the draining of output.
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    } else {
        fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int openOut = 2;
    // Loops until both output pipes reach end of stream, so the result waits for every holder of
    // the pipes, not only the child.
    while (openOut > 0) {
        pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // On timeout the child is killed and the loop left with whatever output has arrived.
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // Once stdin is done, only the two output entries are polled.
        if (poll(fds, inFd >= 0 ? 3 : 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        char buf[65536];
        for (int i = 0; i < 2; ++i) {
            // Hang-up and error count as readable, so the end of stream is read and the pipe
            // closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                (i == 0 ? outPipe[0] : errPipe[0]) = -1;
                --openOut;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            // A hard write error, such as the child having closed its input, abandons the rest of
            // the input so the loop can still end.
            if (n < 0 && errno != EAGAIN && errno != EINTR) written = options.input.size();
            if (written >= options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (outPipe[0] >= 0) close(outPipe[0]);
    if (errPipe[0] >= 0) close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus the signal number, so a timeout gives 128 +
    // SIGKILL.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string repeat(std::string_view unit, size_t n) {
    std::string out;
    out.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) out += unit;
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    auto text = common::readWholeFile(path);
    // A read error records a test failure but still returns an empty string so the test can go on.
    EXPECT_TRUE(text.ok()) << text.message();
    return text.ok() ? *text : std::string();
}

std::string readFileOr(const std::filesystem::path& path, std::string_view fallback) {
    auto text = common::readWholeFile(path);
    // Gives the fallback without failing the test when the file cannot be read.
    return text ? *text : std::string(fallback);
}

}  // namespace velkarin::testing

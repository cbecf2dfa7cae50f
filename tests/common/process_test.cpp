/*
 * Tests spawnCommand and the Child it returns on Linux. Each test starts children on the fixture's
 * io_context and drives coroutines with runUntilIdle until no work is left. It then checks exit
 * status, pipes, environment, folder, descriptors, signal state and process groups, partly through
 * /proc readers from the test support. A failed start comes back as a not-ok result carrying a
 * message rather than a Child, so tests that expect failure call spawnCommand directly instead of
 * the throwing helpers.
 */
#include "velkarin/common/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "process_support.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::common {
namespace {

using namespace asio::experimental::awaitable_operators;
using ::testing::HasSubstr;
using velkarin::testing::openFds;
using velkarin::testing::procStat;
using velkarin::testing::readAll;
using velkarin::testing::runUntilIdle;
using velkarin::testing::TempDir;
namespace fs = std::filesystem;

// Each test gets a fresh io_context, which every child's pipes and waits are bound to, and its own
// temporary folder.
class Process : public ::testing::Test {
  protected:
    asio::io_context io;
    TempDir dir;

    std::string script(const std::string& name, const std::string& body) const {
        return dir.write(name, "#!/bin/sh\n" + body, 0755).string();
    }

    // Throws with spawnCommand's message on failure, so a test that needs a running child stops at
    // once with the reason.
    Child spawn(const std::string& command, const std::vector<std::string>& args = {},
                const SpawnOptions& options = {}) {
        auto child = spawnCommand(io.get_executor(), command, args, options);
        if (!child.ok()) throw std::runtime_error("spawn failed: " + child.message());
        return std::move(child).value();
    }

    // Runs body through /bin/sh -c, so tests can use redirections, background jobs and $$.
    Child sh(const std::string& body, const SpawnOptions& options = {}) {
        return spawn("/bin/sh", {"-c", body}, options);
    }

    // Runs the loop until it is idle; the status is set once the wait coroutine has completed.
    ExitStatus waitFor(Child& child) {
        ExitStatus status;
        runUntilIdle(io, [&]() -> asio::awaitable<void> { status = co_await child.wait(); });
        return status;
    }
};

// A normal exit fills code and leaves signal empty, and a death by signal does the reverse; exit
// 255 is the largest code, and kill $$ makes the shell signal itself.
TEST_F(Process, ReportsExitCodeOrSignal) {
    struct Case {
        const char* body;
        std::optional<int> code;
        std::optional<int> signal;
    };
    const Case cases[] = {
        {"exit 0", 0, std::nullopt},
        {"exit 3", 3, std::nullopt},
        {"exit 255", 255, std::nullopt},
        {"kill -KILL $$", std::nullopt, SIGKILL},
        {"kill -TERM $$", std::nullopt, SIGTERM},
    };
    for (const auto& c : cases) {
        Child child = sh(c.body);
        const ExitStatus status = waitFor(child);
        EXPECT_EQ(status.code, c.code) << c.body;
        EXPECT_EQ(status.signal, c.signal) << c.body;
        EXPECT_TRUE(child.ended());
    }
}

TEST_F(Process, WaitingTwiceGivesTheSameStatus) {
    Child child = sh("exit 7");
    ExitStatus first, second;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        // Two waits in flight at once both complete with the status, and a third wait after
        // reaping returns the kept status.
        const auto both = co_await (child.wait() && child.wait());
        first = std::get<0>(both);
        second = co_await child.wait();
    });
    EXPECT_EQ(first.code, 7);
    EXPECT_EQ(second.code, 7);
}

TEST_F(Process, KeepsStdoutAndStderrApart) {
    Child child = sh("printf out1; printf err1 >&2; printf out2; printf err2 >&2");
    std::string out, err;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        // Both streams are read concurrently with &&, and each keeps its own order even though the
        // writes alternate.
        std::tie(out, err) = co_await (readAll(child, true) && readAll(child, false));
        co_await child.wait();
    });
    EXPECT_EQ(out, "out1out2");
    EXPECT_EQ(err, "err1err2");
}

TEST_F(Process, StdinRoundTripsMoreThanAPipeHolds) {
    std::string payload;
    // Grows the payload to at least 1 MiB, far past what a pipe buffers, so writing it all before
    // reading would leave cat blocked on its output and this test blocked on its input.
    for (int i = 0; payload.size() < (1u << 20); ++i) payload += std::to_string(i) + "\n";
    Child child = spawn("/bin/cat");
    std::string echoed;
    bool written = false;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        auto writeAll = [&]() -> asio::awaitable<bool> {
            const Status st = co_await child.writeStdin(payload);
            // Closing stdin after the write gives cat end of input; without it cat never exits and
            // readAll never sees the end of its output.
            child.closeStdin();
            co_return st.ok();
        };
        std::tie(written, echoed) = co_await (writeAll() && readAll(child));
        co_await child.wait();
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(echoed.size(), payload.size());
    EXPECT_TRUE(echoed == payload);
}

TEST_F(Process, WritingToAChildThatIsGoneIsAnError) {
    Child child = spawn("/bin/true");
    std::optional<Status> result;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        co_await child.wait();
        // The child has exited and the read end of its stdin is closed, so the write fails with
        // EPIPE as a Status instead of a SIGPIPE ending this process.
        result = co_await child.writeStdin(std::string(1 << 20, 'x'));
    });
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_THAT(result->message(), HasSubstr("Broken pipe"));
}

TEST_F(Process, GetsExactlyTheGivenEnvironmentAndFolder) {
    SpawnOptions options;
    // The env map replaces the environment rather than adding to it, so env prints exactly these
    // two entries.
    options.env = EnvMap{{"A", "1"}, {"B", "x y"}};
    options.cwd = dir.path();
    Child env = spawn("/usr/bin/env", {}, options);
    Child pwd = spawn("/bin/pwd", {}, options);
    std::string envOut, pwdOut;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        envOut = co_await readAll(env);
        pwdOut = co_await readAll(pwd);
        co_await env.wait();
        co_await pwd.wait();
    });
    EXPECT_EQ(envOut, "A=1\nB=x y\n");
    // The folder is compared in canonical form, since the temporary path may reach it through a
    // symbolic link.
    EXPECT_EQ(pwdOut, fs::canonical(dir.path()).string() + "\n");
}

TEST_F(Process, LooksUpABareNameOnTheChildsPath) {
    dir.write("bin/velkarin-hello", "#!/bin/sh\necho hello \"$1\"\n", 0755);
    SpawnOptions options;
    // The bare name is looked up on the PATH given to the child, which holds only the temporary
    // bin folder.
    options.env = EnvMap{{"PATH", (dir / "bin").string()}};
    Child child = spawn("velkarin-hello", {"there"}, options);
    std::string out;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        out = co_await readAll(child);
        co_await child.wait();
    });
    EXPECT_EQ(out, "hello there\n");
}

TEST_F(Process, FailureToStartCarriesTheReasonAndLeavesNoChild) {
    const std::string notExecutable = dir.write("plain.sh", "#!/bin/sh\necho no\n", 0644).string();
    const std::string aFile = dir.write("file.txt", "x").string();
    struct Case {
        std::string command;
        std::optional<fs::path> cwd;
        std::optional<EnvMap> env;
        std::string message;
    };
    // Exec failures read "spawn <command>: <reason>" and a bad working folder reads "chdir
    // <folder>: <reason>"; plain.sh exists but has mode 0644, so it cannot be executed.
    const Case cases[] = {
        {"/no/such/program", {}, {}, "spawn /no/such/program: No such file or directory"},
        {notExecutable, {}, {}, "spawn " + notExecutable + ": Permission denied"},
        {"/bin/true",
         dir / "missing",
         {},
         "chdir " + (dir / "missing").string() + ": No such file or directory"},
        {"/bin/true", fs::path(aFile), {}, "chdir " + aFile + ": Not a directory"},
        {"velkarin-no-such-tool",
         {},
         EnvMap{{"PATH", dir.path().string()}},
         "spawn velkarin-no-such-tool: No such file or directory"},
    };
    const auto childrenBefore = velkarin::testing::childrenOfThisProcess();
    for (const auto& c : cases) {
        SpawnOptions options;
        options.cwd = c.cwd;
        options.env = c.env;
        auto child = spawnCommand(io.get_executor(), c.command, {}, options);
        ASSERT_FALSE(child.ok()) << c.command;
        EXPECT_EQ(child.message(), c.message);
    }
    // Each failed child was reaped before spawnCommand returned.
    EXPECT_EQ(velkarin::testing::childrenOfThisProcess(), childrenBefore);
}

TEST_F(Process, ANulByteInAnArgumentOrTheEnvironmentIsRefused) {
    // The (pointer, length) constructor keeps the NUL that a C string would end at; exec takes
    // arguments and environment entries as C strings, so such text cannot pass through unchanged.
    const std::string nul("a\0b", 3);
    struct Case {
        std::vector<std::string> args;
        EnvMap env;
        std::string message;
    };
    const Case cases[] = {
        {{"-c", nul}, {}, "spawn /bin/sh: an argument holds a NUL byte"},
        {{"-c", "true"}, {{"A", nul}}, "spawn /bin/sh: an environment entry holds a NUL byte"},
        {{"-c", "true"}, {{nul, "1"}}, "spawn /bin/sh: an environment entry holds a NUL byte"},
    };
    // No child is left behind by a refusal, whether the NUL is in an argument, an environment
    // value or an environment key.
    const auto childrenBefore = velkarin::testing::childrenOfThisProcess();
    for (const auto& c : cases) {
        SpawnOptions options;
        options.env = c.env;
        auto child = spawnCommand(io.get_executor(), "/bin/sh", c.args, options);
        ASSERT_FALSE(child.ok()) << c.message;
        EXPECT_EQ(child.message(), c.message);
    }
    EXPECT_EQ(velkarin::testing::childrenOfThisProcess(), childrenBefore);
}

TEST_F(Process, NullStreamsReadAsEndAndSwallowWrites) {
    SpawnOptions quietOut;
    quietOut.stdoutMode = Stdio::Null;
    // With stdout set to Null the echo goes nowhere and readStdout returns empty at once, while
    // stderr is still piped and keeps its line.
    Child talker = sh("echo to-nowhere; echo kept >&2", quietOut);
    SpawnOptions noInput;
    noInput.stdinMode = Stdio::Null;
    Child cat = spawn("/bin/cat", {}, noInput);
    std::string talkerOut = "unset", talkerErr, catOut = "unset";
    std::optional<Status> writeToNull;
    ExitStatus talkerStatus, catStatus;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        talkerOut = co_await talker.readStdout();
        talkerErr = co_await readAll(talker, false);
        catOut = co_await readAll(cat);
        // A write to a Null stdin comes back as a not-ok Status.
        writeToNull = co_await cat.writeStdin("x");
        talkerStatus = co_await talker.wait();
        catStatus = co_await cat.wait();
    });
    EXPECT_EQ(talkerOut, "");
    EXPECT_EQ(talkerErr, "kept\n");
    EXPECT_EQ(talkerStatus.code, 0);
    EXPECT_EQ(catOut, "");
    EXPECT_EQ(catStatus.code, 0);
    ASSERT_TRUE(writeToNull.has_value());
    EXPECT_FALSE(writeToNull->ok());
}

TEST_F(Process, StreamsGoToAGivenDescriptorOrStayInherited) {
    const fs::path log = dir.path() / "out.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    SpawnOptions toFile;
    toFile.stdoutMode = toFile.stderrMode = Stdio::Descriptor;
    // Both streams share one descriptor opened with O_APPEND, so the two lines land in the file in
    // the order they were written.
    toFile.stdoutFd = toFile.stderrFd = fd;
    Child logger = sh("echo out; echo err >&2", toFile);
    ::close(fd);  // the child holds its own copies
    SpawnOptions inherited;
    inherited.stdoutMode = Stdio::Inherit;
    Child quiet = sh("true", inherited);
    SpawnOptions missing;
    missing.stdoutMode = Stdio::Descriptor;
    // Descriptor mode without a stdoutFd is refused at spawn, with a message naming the missing
    // descriptor.
    auto refused = spawnCommand(io.get_executor(), "/bin/true", {}, missing);
    ExitStatus loggerStatus, quietStatus;
    std::string loggerOut = "unset";
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        loggerOut = co_await logger.readStdout();
        loggerStatus = co_await logger.wait();
        quietStatus = co_await quiet.wait();
    });
    EXPECT_EQ(loggerStatus.code, 0);
    EXPECT_EQ(quietStatus.code, 0);
    // Output sent to a descriptor reaches the file and not a pipe, so readStdout returns empty.
    EXPECT_EQ(loggerOut, "");
    EXPECT_EQ(*readWholeFile(log), "out\nerr\n");
    // exitStatus stays readable after the wait that reaped the child.
    EXPECT_EQ(logger.exitStatus()->code, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.message(), HasSubstr("no descriptor"));
}

TEST_F(Process, LeadsANewProcessGroupUnlessAskedNotTo) {
    Child leader = spawn("/bin/sleep", {"1000"});
    SpawnOptions sameGroup;
    sameGroup.newProcessGroup = false;
    Child member = spawn("/bin/sleep", {"1000"}, sameGroup);

    // By default the child leads its own group, whose id is its pid, as /proc stat confirms; with
    // newProcessGroup off it joins this process's group.
    EXPECT_TRUE(leader.leadsGroup());
    EXPECT_EQ(leader.processGroup(), leader.pid());
    EXPECT_EQ(procStat(leader.pid())->pgrp, leader.pid());
    EXPECT_FALSE(member.leadsGroup());
    EXPECT_EQ(member.processGroup(), ::getpgrp());
    EXPECT_EQ(procStat(member.pid())->pgrp, ::getpgrp());

    ::kill(leader.pid(), SIGKILL);
    ::kill(member.pid(), SIGKILL);
    // Both children are killed and then reaped, so no sleep outlives the test.
    EXPECT_EQ(waitFor(leader).signal, SIGKILL);
    EXPECT_EQ(waitFor(member).signal, SIGKILL);
}

TEST_F(Process, SignalReachesTheChildAloneAndNothingOnceReaped) {
    Child child = sh("sleep 1000 & echo $!; wait");
    pid_t grandchild = 0;
    ExitStatus status;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        // Reads up to the first newline, which ends the pid of the background sleep that $!
        // reported.
        std::string line;
        while (line.find('\n') == std::string::npos) line += co_await child.readStdout();
        grandchild = std::stoi(line);
        // The shell dies while the sleep it started runs on, since signal targets the child's pid
        // and not its group.
        EXPECT_TRUE(child.signal(SIGKILL));
        status = co_await child.wait();
    });
    EXPECT_EQ(status.signal, SIGKILL);
    const auto grandchildState = procStat(grandchild);
    ASSERT_TRUE(grandchildState.has_value());
    EXPECT_NE(grandchildState->state, 'Z');  // the rest of the group was left alone
    // After the wait has reaped the child, signal does nothing and returns false.
    EXPECT_FALSE(child.signal(SIGTERM));
    ::kill(grandchild, SIGKILL);
}

TEST_F(Process, ChildGetsOnlyItsThreeStandardStreams) {
    // A descriptor this process opened without close-on-exec must still not reach the child.
    const int inheritable = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inheritable, 0);
    // The descriptor was opened without O_CLOEXEC, so only the spawn code can keep it out of the
    // child.
    Child child = spawn("/bin/sleep", {"1000"});
    ::close(inheritable);

    // The program may open files while it starts; wait until it has settled.
    std::set<int> fds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 seconds until the child holds exactly 0, 1 and 2; the final
    // check reports whatever set was seen last.
    do {
        fds = openFds(child.pid());
        if (fds == std::set<int>{0, 1, 2}) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2}));

    ::kill(child.pid(), SIGKILL);
    EXPECT_EQ(waitFor(child).signal, SIGKILL);
}

TEST_F(Process, ChildStartsWithDefaultSignalMaskAndDispositions) {
    // This process ignores SIGINT and blocks SIGUSR2 (and SIGPIPE is ignored once a child was
    // started); none of it may carry over into the child.
    struct sigaction ignore {
    }, previousInt{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previousInt);
    sigset_t usr2, previousMask;
    ::sigemptyset(&usr2);
    ::sigaddset(&usr2, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &usr2, &previousMask);

    // grep reads its own /proc status to show the child's blocked and ignored masks. The parent's
    // changes are undone right after the spawn, because the child's state is fixed when it starts.
    Child child = spawn("/bin/grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});

    ::sigaction(SIGINT, &previousInt, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    std::string out;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        out = co_await readAll(child);
        co_await child.wait();
    });
    // All-zero masks mean no signal is blocked or ignored in the child.
    EXPECT_EQ(out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(Process, FiftySpawnsLeaveNoDescriptorBehind) {
    // A first spawn runs before the snapshot, so anything it opens once and keeps is already
    // counted in before.
    Child warmUp = spawn("/bin/true");
    waitFor(warmUp);
    const auto before = openFds();
    // Fifty children have both pipes read to the end, and then ten more have their output never
    // read; all of them must give back every descriptor.
    for (int i = 0; i < 50; ++i) {
        Child child = sh("echo out; echo err >&2; exit 1");
        runUntilIdle(io, [&]() -> asio::awaitable<void> {
            co_await (readAll(child, true) && readAll(child, false));
            co_await child.wait();
        });
    }
    for (int i = 0; i < 10; ++i) {
        // Also handles dropped without reading anything.
        Child child = spawn("/bin/true");
        waitFor(child);
    }
    EXPECT_EQ(openFds(), before);
}

// A child that writes far more than a pipe holds, read by a caller that stops for a while: the
// child must block in write (nothing is buffered on this side), and once reading resumes every
// byte arrives, in order.
TEST_F(Process, OutputPipesHoldAQuarterMebibyteBeforeAnythingIsRead) {
    // Larger pipes let a chatty child run ahead of its reader and be read in larger chunks.
    Child child = sh("head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2");
    // Each stream gets 200000 bytes. The child can end without a reader only if each pipe holds
    // all of it, which a quarter mebibyte (262144 bytes) does.
    bool endedUnread = false;
    std::string out, err;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        asio::steady_timer limit(io, std::chrono::seconds(10));
        // Whichever finishes first wins: index 0 is the child's exit and index 1 the 10-second
        // timer, after which the child is killed so the reads can reach their end.
        const auto ended = co_await (child.wait() || limit.async_wait(asio::use_awaitable));
        endedUnread = ended.index() == 0;
        if (!endedUnread) child.signal(SIGKILL);
        std::tie(out, err) = co_await (readAll(child, true) && readAll(child, false));
    });
    EXPECT_TRUE(endedUnread);
    EXPECT_EQ(out.size(), 200000u);
    EXPECT_EQ(err.size(), 200000u);
}

TEST_F(Process, ASlowReaderBlocksTheChildAndLosesNothing) {
    constexpr int kLines = 2'000'000;
    std::string expected;
    // The numbers 1 to 2,000,000 with their newlines make 14,888,896 bytes, far more than a pipe
    // holds.
    for (int i = 1; i <= kLines; ++i) expected += std::to_string(i) + "\n";

    Child child = spawn("/usr/bin/seq", {"1", std::to_string(kLines)});
    std::string received;
    bool blockedInWrite = false;
    long long writtenWhileBlocked = -1;
    size_t receivedWhenStopped = 0;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        while (received.size() < 256 * 1024) received += co_await child.readStdout();
        // Reading stops once at least 256 KiB has arrived, leaving the child to fill the pipe and
        // block.
        receivedWhenStopped = received.size();

        // Stop reading and watch the child until it sits in write().
        asio::steady_timer pause(io);
        // Checks up to 500 times at 20 ms intervals, about 10 seconds, for a sleeping child whose
        // pending syscall is write.
        for (int i = 0; i < 500 && !blockedInWrite; ++i) {
            const auto st = procStat(child.pid());
            blockedInWrite =
                st && st->state == 'S' && velkarin::testing::blockedSyscall(child.pid()) == SYS_write;
            pause.expires_after(std::chrono::milliseconds(20));
            co_await pause.async_wait(asio::use_awaitable);
        }
        // The child's count of bytes written so far, taken while nothing is being read.
        writtenWhileBlocked = velkarin::testing::bytesWritten(child.pid());

        // Drains until readStdout returns an empty chunk, which marks the end of output.
        for (;;) {
            std::string chunk = co_await child.readStdout();
            if (chunk.empty()) break;
            received += chunk;
        }
        co_await child.wait();
    });

    EXPECT_TRUE(blockedInWrite);
    // What the child got rid of while nobody read is what we had plus what the pipe holds.
    EXPECT_GE(writtenWhileBlocked, static_cast<long long>(receivedWhenStopped));
    EXPECT_LE(writtenWhileBlocked, static_cast<long long>(receivedWhenStopped) + (1 << 20));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

}  // namespace
}  // namespace velkarin::common

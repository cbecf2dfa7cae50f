// run_command through the real shell: results, output caps, the time limit and cancellation, with
// /proc showing that nothing of a killed command's process group is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "actions/device_actions_parts.hpp"
#include "device_actions_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using velkarin::testing::groupLeftAfter;

using test_support::kReplacement;

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

class RunCommand : public test_support::DeviceActionTest {
  protected:
    //! A command's shell writes its pid (its process group's id) here first.
    fs::path pidFile() const { return home.path() / "pid"; }
    std::string recordPid() const { return "echo $$ > '" + pidFile().string() + "'; "; }
    pid_t recordedPid() const {
        std::ifstream in(pidFile());
        pid_t pid = 0;
        in >> pid;
        return pid;
    }
};

TEST_F(RunCommand, ReportsExitStatusAndBothStreams) {
    struct Case {
        std::string command;
        json::value exitCode;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {"echo hi", 0, "hi\n", ""},
        {"echo oops >&2; exit 3", 3, "", "oops\n"},
        {"echo partial; kill -9 $$", nullptr, "partial\n", ""},
        {"printf 'a\\377b'", 0, "a" + kReplacement + "b", ""},
        // A cut-off character at the end is one U+FFFD, as browsers decode it.
        {"printf 'end\\342\\202'", 0, "end" + kReplacement, ""},
        // A character split over two writes arrives whole.
        {"printf '\\342'; sleep 0.2; printf '\\202\\254'", 0, "€", ""},
        {"read line; echo \"read: $?\"", 0, "read: 1\n", ""},  // standard input is empty
        {"no-such-program-here", 127, "", "/bin/sh: 1: no-such-program-here: not found\n"},
    };
    context.env.erase("SHELL");
    for (const auto& c : cases) {
        const auto data = ok("run_command", {{"command", c.command}});
        EXPECT_EQ(data.at("exitCode"), c.exitCode) << c.command;
        EXPECT_EQ(data.at("timedOut"), false) << c.command;
        EXPECT_EQ(data.at("stdout"), c.out.c_str()) << c.command;
        EXPECT_EQ(data.at("stderr"), c.err.c_str()) << c.command;
    }
}

TEST_F(RunCommand, RunsInTheWorkingFolderWithAScrubbedEnvironment) {
    fs::create_directories(home / "proj/src");
    EXPECT_EQ(ok("run_command", {{"command", "pwd"}}).at("stdout"), (home.path().string() + "\n").c_str());
    EXPECT_EQ(ok("run_command", {{"command", "pwd"}, {"cwd", "proj/src"}}).at("stdout"),
              (at("proj/src") + "\n").c_str());
    EXPECT_EQ(ok("run_command", {{"command", "pwd"}, {"cwd", "~/proj"}}).at("stdout"),
              (at("proj") + "\n").c_str());

    context.env["VELKARIN_TEST_KEPT"] = "kept";
    context.env["BASH_ENV"] = "/nonexistent/bash_env";
    context.env["LD_PRELOAD"] = "/nonexistent/preload.so";
    const auto data = ok("run_command",
                         {{"command", "echo \"$VELKARIN_TEST_KEPT ${BASH_ENV-unset} ${LD_PRELOAD-unset}\""}});
    EXPECT_EQ(data.at("stdout"), "kept unset unset\n");
    EXPECT_EQ(data.at("stderr"), "");
}

TEST_F(RunCommand, UsesTheUsersShell) {
    // A stand-in shell that shows how it was called, then runs the command.
    home.write("bin/myshell", "#!/bin/sh\necho \"myshell $1\"\nexec /bin/sh \"$@\"\n", 0755);
    context.env["SHELL"] = at("bin/myshell");
    EXPECT_EQ(ok("run_command", {{"command", "echo ran"}}).at("stdout"), "myshell -c\nran\n");
    for (const std::string unset : {"empty", "absent"}) {
        if (unset == "empty")
            context.env["SHELL"] = "";
        else
            context.env.erase("SHELL");
        EXPECT_EQ(ok("run_command", {{"command", "echo ran"}}).at("stdout"), "ran\n") << unset;
    }
}

TEST_F(RunCommand, AFailedStartIsReported) {
    context.env["SHELL"] = "/nonexistent/shell";
    EXPECT_EQ(error("run_command", {{"command", "true"}}),
              "komut başlatılamadı: spawn /nonexistent/shell: No such file or directory");
    context.env.erase("SHELL");
    EXPECT_EQ(error("run_command", {{"command", "true"}, {"cwd", "gone"}}),
              "komut başlatılamadı: chdir " + at("gone") + ": No such file or directory");
}

TEST_F(RunCommand, OutputIsCappedWithACutNote) {
    struct Case {
        std::string command, out, err;
    };
    // Outputs whose cut does not depend on how the pipe splits them into chunks.
    const std::vector<Case> cases = {
        {"head -c 65536 /dev/zero | tr '\\0' a", repeat('a', 65536), ""},
        // The cut never splits a character: "é" would cross the cap, so it goes with the cut.
        {"head -c 65535 /dev/zero | tr '\\0' a; printf '\\303\\251zz'",
         repeat('a', 65535) + "\n… (4 bayt kırpıldı)", ""},
        // Standard error cannot be written before most of the mebibyte has been read, long after
        // the two streams together have taken their 64 KiB: it is not taken at all.
        {"head -c 1048576 /dev/zero | tr '\\0' a; echo late >&2", "", ""},
    };
    for (const auto& c : cases) {
        const auto data = ok("run_command", {{"command", c.command}});
        EXPECT_EQ(data.at("exitCode"), 0) << c.command;
        if (!c.out.empty()) {
            EXPECT_EQ(data.at("stdout").as_string(), c.out) << c.command;
        }
        EXPECT_EQ(data.at("stderr").as_string(), c.err) << c.command;
    }
}

TEST_F(RunCommand, TheCutNoteCountsOnlyWhatWasTaken) {
    // Chunks are taken while less than 64 KiB has been taken, so the text ends within one chunk
    // (at most a quarter mebibyte) past the cap; the rest of the mebibyte was never taken. The
    // exact count is the capture's own test (OutputCapture above).
    const auto data = ok("run_command", {{"command", "head -c 1048576 /dev/zero | tr '\\0' a"}});
    const std::string out(data.at("stdout").as_string());
    ASSERT_EQ(out.substr(0, 65536), repeat('a', 65536));
    const std::string note = out.substr(65536);
    // Chunks that add up to exactly the cap leave nothing to cut.
    if (note.empty()) return;
    ASSERT_TRUE(note.starts_with("\n… (") && note.ends_with(" bayt kırpıldı)")) << note;
    const long cut = std::stol(note.substr(std::string("\n… (").size()));
    EXPECT_GT(cut, 0);
    EXPECT_LE(cut, 256 * 1024) << "bytes never taken are not counted";
}

TEST(OutputCapture, TheTwoStreamsShareOneBudget) {
    using device_actions::OutputBudget;
    using device_actions::OutputCapture;
    OutputBudget budget{10};
    OutputCapture out(budget), err(budget);
    out.append("123456");
    err.append("abcdefgh");  // taken whole: 6 of 10 were taken before it
    out.append("789");       // refused: the two have taken 14
    err.append("ij");
    EXPECT_EQ(out.finish(), "123456");
    EXPECT_EQ(err.finish(), "abcdefgh");

    OutputBudget small{4};
    OutputCapture one(small);
    one.append("abcdefg");
    one.append("zzz");
    EXPECT_EQ(one.finish(), "abcd\n… (3 bayt kırpıldı)") << "only the taken bytes past the cap count";
}

TEST_F(RunCommand, ACommandThatNeverEndsIsKilledWithItsGroupAtTheLimit) {
    struct Case {
        std::string name, command;
    };
    const std::vector<Case> cases = {
        {"shell waits on a child", recordPid() + "echo started; sleep 1000 & sleep 1000; wait"},
        {"shell ignores SIGTERM", "trap '' TERM; " + recordPid() + "echo started; sleep 1000"},
        // The shell ends at once, but what it left behind holds its output open.
        {"background member holds the output", recordPid() + "echo started; sleep 1000 &"},
        // The output ends, the shell goes on.
        {"shell closes its output", recordPid() + "echo started; exec >/dev/null 2>&1; sleep 1000"},
    };
    for (const auto& c : cases) {
        fs::remove(pidFile());
        const auto data = ok("run_command", {{"command", c.command}, {"timeoutSec", 1}});
        EXPECT_EQ(data.at("timedOut"), true) << c.name;
        EXPECT_EQ(data.at("stdout"), "started\n") << c.name;
        const pid_t group = recordedPid();
        ASSERT_GT(group, 0) << c.name;
        EXPECT_EQ(groupLeftAfter(group), std::vector<pid_t>{}) << c.name;
    }
}

TEST_F(RunCommand, CancellationKillsTheGroup) {
    common::AbortController controller;
    context.cancel = controller.signal();
    asio::io_context io;
    std::optional<Outcome> outcome;
    // Aborts as soon as the command has shown that it runs.
    const auto abortOnceRunning = [&]() -> asio::awaitable<void> {
        asio::steady_timer poll(io);
        while (recordedPid() == 0) {
            poll.expires_after(std::chrono::milliseconds(10));
            co_await poll.async_wait(asio::use_awaitable);
        }
        controller.abort();
    };
    // Built outside the coroutine: g++ 12 cannot keep an initializer list across co_await.
    json::object params{{"command", recordPid() + "sleep 1000 & sleep 1000"}, {"timeoutSec", 120}};
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            outcome = co_await executeDeviceAction("run_command", std::move(params), context);
        },
        asio::detached);
    asio::co_spawn(io, abortOnceRunning(), asio::detached);
    io.run();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->ok() ? std::string() : outcome->message(), "komut iptal edildi");
    EXPECT_EQ(groupLeftAfter(recordedPid()), std::vector<pid_t>{});
}

TEST_F(RunCommand, NothingRunsOnceCancelled) {
    common::AbortController controller;
    controller.abort();
    context.cancel = controller.signal();
    EXPECT_EQ(error("run_command", {{"command", "touch marker"}}), "komut iptal edildi");
    EXPECT_FALSE(fs::exists(home / "marker"));
}

}  // namespace
}  // namespace velkarin::node_core

#include "velkarin/common/kill_tree.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "process_support.hpp"
#include "test_support.hpp"

namespace velkarin::common {
namespace {

using velkarin::testing::liveGroupMembers;
using velkarin::testing::runUntilIdle;
using velkarin::testing::TempDir;
using Clock = std::chrono::steady_clock;

class KillTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // Orphaned grandchildren come back to this process, so the test can see how they ended.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    asio::io_context io;
    TempDir dir;

    Child spawn(const std::string& body, bool newGroup = true) {
        SpawnOptions options;
        options.newProcessGroup = newGroup;
        auto child = spawnCommand(io.get_executor(), "/bin/sh", {"-c", body}, options);
        if (!child.ok()) throw std::runtime_error("spawn failed: " + child.message());
        return std::move(child).value();
    }

    //! Reads the child's output up to the first line break: the script's "ready" report.
    static asio::awaitable<std::string> firstLine(Child& child) {
        std::string text;
        while (text.find('\n') == std::string::npos) {
            std::string chunk = co_await child.readStdout();
            if (chunk.empty()) break;
            text += chunk;
        }
        co_return text.substr(0, text.find('\n'));
    }

    //! How a reparented grandchild ended: the signal that killed it, or 0.
    static int reapGrandchild(pid_t pid) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
};

TEST_F(KillTree, TreeThatIgnoresTermIsKilledAfterTheGrace) {
    // Both the child and its grandchild ignore SIGTERM.
    Child child = spawn("trap '' TERM; sleep 1000 & echo $!; wait");
    const pid_t group = child.processGroup();
    pid_t grandchild = 0;
    ExitStatus status;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        grandchild = std::stoi(co_await firstLine(child));
        killTree(child);
        status = co_await child.wait();
    });
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_EQ(reapGrandchild(grandchild), SIGKILL);
    EXPECT_THAT(liveGroupMembers(group), ::testing::IsEmpty());
}

TEST_F(KillTree, GrandchildThatOutlivesTheChildStillGetsKill) {
    // The child ends on SIGTERM, its grandchild ignores it and keeps the group alive. The
    // grandchild reports its pid once it ignores SIGTERM.
    Child child = spawn("sh -c 'trap \"\" TERM; echo $$; exec sleep 1000' & wait");
    const pid_t group = child.processGroup();
    pid_t grandchild = 0;
    ExitStatus status;
    std::vector<pid_t> membersAfterChildEnded;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        grandchild = std::stoi(co_await firstLine(child));
        killTree(child);
        status = co_await child.wait();
        membersAfterChildEnded = liveGroupMembers(group);
    });
    EXPECT_EQ(status.signal, SIGTERM);
    EXPECT_EQ(membersAfterChildEnded, std::vector<pid_t>{grandchild});
    EXPECT_EQ(reapGrandchild(grandchild), SIGKILL);
    EXPECT_THAT(liveGroupMembers(group), ::testing::IsEmpty());
}

TEST_F(KillTree, PendingKillOfAnEndedChildDoesNotHoldTheLoop) {
    Child child = spawn("exec sleep 1000");
    ExitStatus status;
    Clock::time_point ended;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        killTree(child);
        status = co_await child.wait();
        ended = Clock::now();
    });
    const auto idleAfterEnd = Clock::now() - ended;
    EXPECT_EQ(status.signal, SIGTERM);
    EXPECT_LT(idleAfterEnd, std::chrono::milliseconds(1500));
}

TEST_F(KillTree, KillsTheChildEvenWhenTheCallerDropsItsHandle) {
    pid_t pid = 0;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        Child child = spawn("trap '' TERM; echo ready; while :; do sleep 1; done");
        pid = child.pid();
        co_await firstLine(child);
        killTree(child);
    });
    // The pending kill reaped it: it is gone, not a zombie.
    EXPECT_FALSE(velkarin::testing::procStat(pid).has_value());
}

TEST_F(KillTree, ChildOutsideAGroupIsSignalledAlone) {
    // Both children share this test's process group: signalling the group would take down the
    // sibling (and this test).
    Child target = spawn("exec sleep 1000", false);
    Child sibling = spawn("exec sleep 1000", false);
    ExitStatus status;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        killTree(target);
        status = co_await target.wait();
    });
    EXPECT_EQ(status.signal, SIGTERM);
    EXPECT_FALSE(sibling.ended());
    ::kill(sibling.pid(), SIGKILL);
    runUntilIdle(io, [&]() -> asio::awaitable<void> { co_await sibling.wait(); });
}

TEST_F(KillTree, ReachesTheGroupAfterTheChildWasReaped) {
    // The child ends at once; what it started in the background goes on in its group.
    Child child = spawn("sleep 1000 >/dev/null & echo $!");
    const pid_t group = child.processGroup();
    pid_t grandchild = 0;
    ExitStatus status;
    bool signalled = false;
    runUntilIdle(io, [&]() -> asio::awaitable<void> {
        grandchild = std::stoi(co_await firstLine(child));
        status = co_await child.wait();
        signalled = signalTree(child, 0);
        killTree(child);
        // Reaped here so that the pending kill sees the group empty at once.
        EXPECT_EQ(reapGrandchild(grandchild), SIGTERM);
    });
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(signalled);
    EXPECT_THAT(liveGroupMembers(group), ::testing::IsEmpty());
    EXPECT_FALSE(signalTree(child, 0)) << "nothing of the tree is left";
}

TEST_F(KillTree, DoesNothingForAnEndedChild) {
    Child child = spawn("exit 0");
    runUntilIdle(io, [&]() -> asio::awaitable<void> { co_await child.wait(); });
    killTree(child);
    EXPECT_EQ(io.run(), 0u);  // nothing was scheduled
}

TEST(WindowsKillTree, CommandLine) {
    EXPECT_EQ(windowsKillTreeCommand(4321),
              (std::vector<std::string>{"taskkill", "/pid", "4321", "/T", "/F"}));
}

}  // namespace
}  // namespace velkarin::common

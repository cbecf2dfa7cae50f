// Agent turns through the real node and the devpanel, with stand-in CLIs on PATH.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "node_fixture.hpp"
#include "process_support.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
using testing::BackgroundProcess;
using testing::kDev;
using testing::NodeAgainstDevpanel;

json::object runMessage(const std::string& id, const std::string& agent = "atlas", int timeoutSec = 60) {
    return {{"t", "run"},
            {"id", id},
            {"body",
             {{"runId", id},
              {"agentId", agent},
              {"prompt", "selam"},
              {"model", "m"},
              {"timeoutSec", timeoutSec}}}};
}

// The events of turn `id` until its terminal event (waits for it).
std::vector<json::object> turnEvents(NodeAgainstDevpanel& env, const std::string& id,
                                     std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::vector<json::object> events;
    BackgroundProcess::waitUntil(
        [&] {
            events.clear();
            for (const auto& m : env.panel.waitFor(kDev, "run_event", id, std::chrono::milliseconds(100)))
                events.push_back(m.message.at("event").as_object());
            return !events.empty() &&
                   (events.back().at("type") == "exit" || events.back().at("type") == "error");
        },
        timeout);
    return events;
}

bool processAlive(pid_t pid) {
    return ::kill(pid, 0) == 0;
}

//! Waits until the stand-in CLI has written its pid (the file is created empty before the number lands).
pid_t waitForPid(const std::filesystem::path& file) {
    pid_t pid = 0;
    BackgroundProcess::waitUntil(
        [&] {
            std::ifstream(file) >> pid;
            return pid > 0;
        },
        std::chrono::seconds(10));
    return pid;
}

TEST(NodeTurns, StreamsAChunkedTurnAndEndsWithOneExit) {
    NodeAgainstDevpanel env;
    // agy takes the prompt as its "-p=" argument.
    env.cli("agy",
            "for a in \"$@\"; do case \"$a\" in -p=*) echo \"${a#-p=}\";; esac; done\n"
            "for i in 1 2 3; do echo line$i; sleep 0.05; done; echo oops >&2; exit 4\n");
    env.start();
    env.hello();
    env.panel.send(kDev, runMessage("t1"));
    const auto events = turnEvents(env, "t1");
    ASSERT_FALSE(events.empty());
    std::string out, err;
    for (const auto& e : events) {
        if (e.at("type") == "stdout") out += e.at("text").as_string();
        if (e.at("type") == "stderr") err += e.at("text").as_string();
    }
    EXPECT_EQ(out, "selam\nline1\nline2\nline3\n");
    const auto hello = env.panel.waitFor(kDev, "hello").back().message;
    EXPECT_EQ(hello.at("runner").at("clis").at(0).at("name").as_string(), "agy");
    EXPECT_EQ(hello.at("runner").at("clis").at(0).at("version").as_string(), "1.0.0");
    EXPECT_NE(env.node->out().find("\"msg\":\"CLI tarandı\",\"clis\":[\"agy 1.0.0"), std::string::npos)
        << env.node->out();
    EXPECT_EQ(err, "oops\n");
    EXPECT_EQ(events.back().at("type").as_string(), "exit");
    EXPECT_EQ(events.back().at("exitCode").as_int64(), 4);
    ASSERT_TRUE(env.node->waitForOutput("\"tur · atlas · agy\""));
}

TEST(NodeTurns, AdmissionChecksInOrder) {
    NodeAgainstDevpanel env;
    env.cli("agy", "sleep 30\n");
    env.start();
    env.hello();
    env.panel.send(kDev, runMessage("a", "atlas"));
    env.panel.send(kDev, runMessage("b", "bora"));
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] { return env.node->out().find("tur · bora") != std::string::npos; }, std::chrono::seconds(10)));
    auto same = env.request(runMessage("a"), "run_event", "a");
    EXPECT_EQ(same.at("event").at("message").as_string(), "bu kimlikle bir tur zaten sürüyor");
    auto third = env.request(runMessage("c", "cem"), "run_event", "c");
    EXPECT_EQ(third.at("event").at("message").as_string(), "düğüm meşgul");
    auto tooLong = env.request(runMessage("d", "deniz", 2401), "run_event", "d");
    EXPECT_EQ(tooLong.at("event").at("message").as_string(), "düğüm meşgul")
        << "concurrency is checked first";

    // A cancelled turn ends with its one error; an unknown id changes nothing.
    env.panel.send(kDev, {{"t", "run_cancel"}, {"id", "nope"}});
    env.panel.send(kDev, {{"t", "run_cancel"}, {"id", "a"}});
    std::vector<testing::DevpanelMessage> events;
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] { return (events = env.panel.waitFor(kDev, "run_event", "a")).size() >= 2; },
        std::chrono::seconds(10)));
    EXPECT_EQ(events.size(), 2u) << "the refused duplicate, then the cancelled turn";
    EXPECT_EQ(events.back().message.at("event").at("message").as_string(), "tur iptal edildi");
    EXPECT_TRUE(env.panel.waitFor(kDev, "run_event", "b", std::chrono::milliseconds(200)).empty())
        << "the other turn goes on";
}

TEST(NodeTurns, LosingTheConnectionKillsTheTurnsProcesses) {
    NodeAgainstDevpanel env;
    const auto pidFile = env.home.path() / "cli.pid";
    env.cli("agy", "echo $$ > " + pidFile.string() + "; trap '' TERM; sleep 30 & sleep 30\n");
    env.start();
    const auto first = env.panel.waitFor(kDev, "hello").back().seq;
    env.panel.send(kDev, runMessage("t1"));
    const pid_t pid = waitForPid(pidFile);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(processAlive(pid));
    env.panel.close(kDev, 1001, "", true);
    env.hello(first);  // reconnected
    // The group ignores SIGTERM: it goes at the kill that follows the grace (generous on a busy machine).
    EXPECT_TRUE(BackgroundProcess::waitUntil([&] { return !processAlive(pid) && ::kill(-pid, 0) != 0; },
                                             std::chrono::seconds(30)));
    // Nothing of the old turn is sent on the new connection.
    EXPECT_EQ(env.panel.waitFor(kDev, "run_event", "t1", std::chrono::milliseconds(300)).size(), 0u);
}

TEST(NodeTurns, PingIsAnsweredDuringAFloodingTurn) {
    NodeAgainstDevpanel env;
    env.cli("agy", "exec yes flooding-output-line\n");
    env.start();
    env.hello();
    env.panel.send(kDev, runMessage("flood"));
    ASSERT_FALSE(env.panel.waitFor(kDev, "run_event", "flood").empty());
    const auto start = std::chrono::steady_clock::now();
    env.request({{"t", "ping"}}, "pong", "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    env.panel.send(kDev, {{"t", "run_cancel"}, {"id", "flood"}});
    env.node->signal(SIGTERM);
    EXPECT_EQ(env.node->wait(std::chrono::seconds(15)), 0) << env.node->err();
}

// A stand-in agy that ends at once but leaves a background child holding its output open.
class NodeTurnsWithASurvivor : public ::testing::Test {
  protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override {
        env.cli("agy", "echo $$ > " + pidFile().string() + "; echo started; ( sleep 1000 ) & exit 0\n");
        env.start();
        env.hello();
    }
    std::filesystem::path pidFile() const { return env.home.path() / "cli.pid"; }

    //! Starts turn `id` and waits until its CLI has exited (the node has not reaped it yet, since
    //! the survivor holds its output); the CLI's process group.
    pid_t startAndWaitForTheCliToExit(const std::string& id, int timeoutSec = 60) {
        env.panel.send(kDev, runMessage(id, "atlas", timeoutSec));
        EXPECT_TRUE(BackgroundProcess::waitUntil([&] { return std::filesystem::exists(pidFile()); },
                                                 std::chrono::seconds(10)));
        pid_t pgid = 0;
        EXPECT_TRUE(BackgroundProcess::waitUntil(
            [&] {
                std::ifstream(pidFile()) >> pgid;
                const auto stat = pgid > 0 ? testing::procStat(pgid) : std::nullopt;
                return stat && stat->state == 'Z';
            },
            std::chrono::seconds(10)));
        return pgid;
    }

    NodeAgainstDevpanel env;
};

TEST_F(NodeTurnsWithASurvivor, CancelEndsTheTurnAtOnceAndLeavesNothing) {
    const pid_t group = startAndWaitForTheCliToExit("t1");
    const auto cancelled = Clock::now();
    env.panel.send(kDev, {{"t", "run_cancel"}, {"id", "t1"}});
    const auto events = turnEvents(env, "t1");
    const auto ended = Clock::now();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().at("type").as_string(), "error");
    EXPECT_EQ(events.back().at("message").as_string(), "tur iptal edildi");
    EXPECT_LT(ended - cancelled, std::chrono::seconds(1));
    EXPECT_EQ(testing::groupLeftAfter(group), std::vector<pid_t>{});
}

TEST_F(NodeTurnsWithASurvivor, TimeLimitEndsTheTurnAtTheLimitAndLeavesNothing) {
    const auto started = Clock::now();
    const pid_t group = startAndWaitForTheCliToExit("t1", 2);
    const auto events = turnEvents(env, "t1");
    const auto ended = Clock::now();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().at("type").as_string(), "exit");
    EXPECT_EQ(events.back().at("exitCode").as_int64(), 0);
    EXPECT_EQ(events[events.size() - 2].at("text").as_string(),
              "\n[düğüm] süre doldu (2 sn); süreç ağacı öldürüldü\n");
    EXPECT_LT(ended - started, std::chrono::seconds(3));
    EXPECT_EQ(testing::groupLeftAfter(group), std::vector<pid_t>{});
}

TEST_F(NodeTurnsWithASurvivor, SigtermOfTheNodeEndsInTimeAndLeavesNothing) {
    const pid_t group = startAndWaitForTheCliToExit("t1");
    const auto signalled = Clock::now();
    env.node->signal(SIGTERM);
    ASSERT_EQ(env.node->wait(), 0) << env.node->err();
    EXPECT_LT(Clock::now() - signalled, std::chrono::seconds(10));
    EXPECT_EQ(testing::groupLeftAfter(group), std::vector<pid_t>{});
}

TEST(NodeTurns, ATurnThatEndsNormallyLeavesNoProcessOfItsGroup) {
    NodeAgainstDevpanel env;
    const auto pidFile = env.home.path() / "cli.pid";
    env.cli("agy", "echo $$ > " + pidFile.string() + "; sleep 1000 >/dev/null 2>&1 & echo done\n");
    env.start();
    env.hello();
    env.panel.send(kDev, runMessage("t1"));
    const auto events = turnEvents(env, "t1");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().at("type").as_string(), "exit");
    pid_t group = 0;
    std::ifstream(pidFile) >> group;
    ASSERT_GT(group, 0);
    EXPECT_EQ(testing::groupLeftAfter(group), std::vector<pid_t>{});
}

TEST(NodeTurns, ShutdownWaitsForTurnsToEnd) {
    NodeAgainstDevpanel env;
    const auto pidFile = env.home.path() / "cli.pid";
    env.cli("agy", "echo $$ > " + pidFile.string() + "; sleep 30\n");
    env.start();
    env.hello();
    env.panel.send(kDev, runMessage("t1"));
    const pid_t pid = waitForPid(pidFile);
    ASSERT_GT(pid, 0);
    env.node->signal(SIGTERM);
    ASSERT_EQ(env.node->wait(), 0) << env.node->err();
    EXPECT_FALSE(processAlive(pid));
    EXPECT_NE(env.node->out().find("\"msg\":\"kapanıyor\",\"signal\":\"SIGTERM\",\"runningTurns\":1"),
              std::string::npos)
        << env.node->out();
}

TEST(NodeTurns, ShutdownEndsWithinItsGraceWhateverATurnHoldsOpen) {
    NodeAgainstDevpanel env;
    const auto pidFile = env.home.path() / "escaped.pid";
    // A process in a session of its own keeps the turn's output open, out of reach of the turn's
    // process group: the turn cannot settle, and the node must still end within its 10 s.
    env.cli("agy", "setsid sh -c 'echo $$ > " + pidFile.string() + "; exec sleep 60' &\nsleep 60\n");
    env.start();
    env.hello();
    env.panel.send(kDev, runMessage("t1"));
    const pid_t escaped = waitForPid(pidFile);
    ASSERT_GT(escaped, 0);
    const auto signalled = std::chrono::steady_clock::now();
    env.node->signal(SIGTERM);
    const auto status = env.node->wait(std::chrono::seconds(20));
    const auto took = std::chrono::steady_clock::now() - signalled;
    ::kill(escaped, SIGKILL);
    EXPECT_EQ(status, 0) << env.node->err();
    EXPECT_LT(took, std::chrono::milliseconds(11000));
}

}  // namespace
}  // namespace velkarin

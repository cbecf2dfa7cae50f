// A turn for each agent CLI through the real node and the devpanel: the stand-in CLI records its
// arguments, standard input and environment, so the test sees what the drivers handed it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "node_fixture.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
using testing::BackgroundProcess;
using testing::kDev;
using testing::NodeAgainstDevpanel;

std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

TEST(NodeCliTurns, EachCliGetsItsCommandLineInputAndEnvironment) {
    NodeAgainstDevpanel env({"--level", "auto"});
    const auto rec = env.home.path() / "rec";
    std::filesystem::create_directories(rec);
    for (const std::string cli : {"agy", "claude", "codex", "pi"}) {
        env.cli(cli, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + (rec / (cli + ".args")).string() +
                         "\ncat > " + (rec / (cli + ".stdin")).string() + "\nenv > " +
                         (rec / (cli + ".env")).string() + "\npwd > " + (rec / (cli + ".cwd")).string() +
                         "\necho done-" + cli + "\n");
    }
    env.start();
    const auto hello = env.hello();
    std::vector<std::string> announced;
    for (const auto& c : hello.at("runner").at("clis").as_array())
        announced.emplace_back(c.at("name").as_string());
    for (const std::string cli : {"agy", "claude", "codex", "pi"})
        EXPECT_TRUE(contains(announced, cli)) << cli;

    for (const std::string cli : {"agy", "claude", "codex", "pi"}) {
        SCOPED_TRACE(cli);
        json::object body{{"runId", "r-" + cli},
                          {"agentId", "atlas"},
                          {"prompt", "merhaba " + cli},
                          {"model", "m-" + cli},
                          {"timeoutSec", 60},
                          {"mcpUrl", "http://127.0.0.1:9/mcp"},
                          {"mcpToken", "secret-turn-token"}};
        if (cli != "agy") body["cli"] = cli;
        env.panel.send(kDev, {{"t", "run"}, {"id", "r-" + cli}, {"body", body}});
        std::vector<testing::DevpanelMessage> events;
        ASSERT_TRUE(BackgroundProcess::waitUntil(
            [&] {
                events = env.panel.waitFor(kDev, "run_event", "r-" + cli, std::chrono::milliseconds(100));
                return !events.empty() && events.back().message.at("event").at("type") == "exit";
            },
            std::chrono::seconds(20)))
            << env.node->out();
        EXPECT_EQ(events.back().message.at("event").at("exitCode").as_int64(), 0);

        const auto args = lines(readFile(rec / (cli + ".args")));
        const std::string stdinText = readFile(rec / (cli + ".stdin"));
        const std::string environment = readFile(rec / (cli + ".env"));
        EXPECT_EQ(readFile(rec / (cli + ".cwd")), (env.home.path() / "velkarin/work/atlas").string() + "\n");
        if (cli == "agy") {
            EXPECT_TRUE(contains(args, "-p=merhaba agy"));
        } else {
            EXPECT_EQ(stdinText, "merhaba " + cli) << "the prompt goes on standard input";
        }
        if (cli != "pi") {
            EXPECT_TRUE(contains(args, "m-" + cli)) << ::testing::PrintToString(args);
        }
        if (cli == "codex") {
            EXPECT_NE(environment.find("VELKARIN_OFFICE_MCP_TOKEN=secret-turn-token\n"), std::string::npos)
                << "codex reads the office token from its environment";
        }
        // The office token never travels in an argument.
        for (const auto& a : args) EXPECT_EQ(a.find("secret-turn-token"), std::string::npos) << a;
    }
    EXPECT_EQ(env.node->out().find("secret-turn-token"), std::string::npos) << "nor in the log";
}

TEST(NodeCliTurns, HardFloorStopsDangerousCommandsAtFullAutomation) {
    NodeAgainstDevpanel env({"--level", "auto"});
    env.home.write("keep/file.txt", "x");
    env.start();
    env.hello();
    auto refused = env.request({{"t", "call"},
                                {"id", "f1"},
                                {"action", "run_command"},
                                {"params", {{"command", "rm -rf " + (env.home.path() / "keep").string()}}}},
                               "result", "f1");
    EXPECT_FALSE(refused.at("ok").as_bool());
    EXPECT_TRUE(std::filesystem::exists(env.home.path() / "keep/file.txt"));
    ASSERT_TRUE(env.node->waitForOutput("reddedildi · run_command · "));
    // With the user's approval the same command runs.
    auto approved = env.request({{"t", "call"},
                                 {"id", "f2"},
                                 {"action", "run_command"},
                                 {"approvalId", "apr-1"},
                                 {"params", {{"command", "rm -rf " + (env.home.path() / "keep").string()}}}},
                                "result", "f2");
    EXPECT_TRUE(approved.at("ok").as_bool()) << approved;
    EXPECT_FALSE(std::filesystem::exists(env.home.path() / "keep"));
}

}  // namespace
}  // namespace velkarin

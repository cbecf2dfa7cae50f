// The office terminal and verification runs through the real node and the devpanel.
#include <gtest/gtest.h>

#include "node_fixture.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
using testing::kDev;
using testing::NodeAgainstDevpanel;

std::string outputOf(NodeAgainstDevpanel& env, const std::string& id) {
    std::string all;
    for (const auto& m : env.panel.waitFor(kDev, "term_out", id, std::chrono::milliseconds(50)))
        all += m.message.at("data").as_string();
    return all;
}

bool waitForOutput(NodeAgainstDevpanel& env, const std::string& id, const std::string& text) {
    return testing::BackgroundProcess::waitUntil(
        [&] { return outputOf(env, id).find(text) != std::string::npos; }, std::chrono::seconds(30));
}

// Waits for a command's output line `line`. A pty shell echoes the typed line and bash writes CR
// before the command's output; the pipe backend's echo ends in CR LF: the line preceded by either
// matches the output in both and never the echo.
bool waitForLine(NodeAgainstDevpanel& env, const std::string& id, const std::string& line) {
    return testing::BackgroundProcess::waitUntil(
        [&] {
            const std::string out = outputOf(env, id);
            return out.find("\r" + line + "\r\n") != std::string::npos ||
                   out.find("\n" + line + "\r\n") != std::string::npos;
        },
        std::chrono::seconds(30));
}

class NodeTerminal : public ::testing::TestWithParam<bool> {};

TEST_P(NodeTerminal, OpenTypeResizeClose) {
    NodeAgainstDevpanel env;
    if (!GetParam()) env.extraEnv["VELKARIN_TERMINAL_PIPE"] = "1";
    env.extraEnv["SHELL"] = "/bin/bash";
    env.start({"--allow-terminal"});
    const auto hello = env.hello();
    EXPECT_EQ(hello.at("terminal"), (json::object{{"allowed", true}, {"pty", GetParam()}}));

    auto opened =
        env.request({{"t", "term_open"}, {"id", "sh1"}, {"cols", 80}, {"rows", 24}}, "term_opened", "sh1");
    EXPECT_EQ(opened.at("cwd").as_string(), env.home.path().string());
    EXPECT_EQ(opened.at("pty").as_bool(), GetParam());

    env.panel.send(kDev, {{"t", "term_in"}, {"id", "sh1"}, {"data", "echo hi\r"}});
    ASSERT_TRUE(waitForLine(env, "sh1", "hi")) << outputOf(env, "sh1");
    if (GetParam()) {
        env.panel.send(kDev, {{"t", "term_resize"}, {"id", "sh1"}, {"cols", 120}, {"rows", 33}});
        env.panel.send(kDev, {{"t", "term_in"}, {"id", "sh1"}, {"data", "stty size\r"}});
        ASSERT_TRUE(waitForOutput(env, "sh1", "33 120")) << outputOf(env, "sh1");
    }

    // A flooding shell does not keep the node from answering.
    env.panel.send(kDev, {{"t", "term_in"}, {"id", "sh1"}, {"data", "yes\r"}});
    ASSERT_TRUE(waitForOutput(env, "sh1", "y\r\ny\r\ny\r\n"));
    env.panel.send(kDev, {{"t", "ping"}});
    EXPECT_FALSE(env.panel.waitFor(kDev, "pong", "", std::chrono::seconds(10)).empty());

    auto exit = env.request({{"t", "term_close"}, {"id", "sh1"}}, "term_exit", "sh1");
    EXPECT_TRUE(exit.at("code").is_null());
    ASSERT_TRUE(env.node->waitForOutput("\"terminal kapandı\""));

    auto dirs = env.request({{"t", "term_dirs"}, {"id", "d1"}}, "result", "d1");
    ASSERT_TRUE(dirs.at("ok").as_bool()) << dirs;
    EXPECT_EQ(dirs.at("data").as_array().at(0).at("kind").as_string(), "home");
}

INSTANTIATE_TEST_SUITE_P(Backends, NodeTerminal, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pty" : "Pipe"; });

TEST(NodeTerminal, WithoutPermissionShellsAreRefused) {
    NodeAgainstDevpanel env;
    env.start();
    EXPECT_EQ(env.hello().at("terminal").at("allowed"), false);
    auto exit =
        env.request({{"t", "term_open"}, {"id", "sh1"}, {"cols", 80}, {"rows", 24}}, "term_exit", "sh1");
    EXPECT_TRUE(exit.at("reason").as_string().starts_with("Bu düğümde terminal kapalı.")) << exit;
}

TEST(NodeVerify, ThreeStepsWithTheMiddleOneFailing) {
    NodeAgainstDevpanel env({"--level", "auto"});
    env.home.write("velkarin/work/atlas/app/README", "x");
    env.start();
    env.hello();
    json::array steps;
    steps.push_back({{"id", "install"}, {"label", "Kurulum"}, {"run", "echo kuruldu"}, {"kind", "command"}});
    steps.push_back({{"id", "test"},
                     {"label", "Test"},
                     {"run", "echo 'a.ts(1,2): error TS1: kötü'; exit 2"},
                     {"kind", "test"}});
    steps.push_back({{"id", "build"}, {"label", "Derleme"}, {"run", "true"}, {"kind", "build"}});
    auto result =
        env.request({{"t", "verify"}, {"id", "v1"}, {"agentId", "atlas"}, {"path", "app"}, {"steps", steps}},
                    "result", "v1");
    ASSERT_TRUE(result.at("ok").as_bool()) << result;
    const auto& data = result.at("data").as_object();
    EXPECT_FALSE(data.at("ok").as_bool());
    const auto& s = data.at("steps").as_array();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].at("status").as_string(), "passed");
    EXPECT_EQ(s[0].at("tail").as_string(), "kuruldu");
    EXPECT_EQ(s[1].at("status").as_string(), "failed");
    EXPECT_EQ(s[1].at("exitCode").as_int64(), 2);
    EXPECT_NE(s[1].at("tail").as_string().find("Kod tanıları: 1 hata, 0 uyarı"), std::string::npos);
    EXPECT_EQ(s[2].at("status").as_string(), "skipped");
    ASSERT_TRUE(env.node->waitForOutput("\"doğrulama · atlas · kırıldı\""));

    auto floor = env.request(
        {{"t", "verify"},
         {"id", "v2"},
         {"agentId", "atlas"},
         {"steps", json::array{{{"id", "rm"}, {"label", "Sil"}, {"run", "rm -rf x"}, {"kind", "command"}}}}},
        "result", "v2");
    EXPECT_FALSE(floor.at("ok").as_bool());
    EXPECT_TRUE(floor.at("error").as_string().starts_with("geçersiz doğrulama: komut sert sınıra")) << floor;
}

}  // namespace
}  // namespace velkarin

#include "agents/pi_bridge.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using velkarin::testing::runProcess;
using velkarin::testing::TempDir;

const fs::path kSourceDir(VELKARIN_SOURCE_DIR);
const fs::path kHarness = kSourceDir / "tests/node_core/pi_bridge_harness.mjs";

std::optional<std::string> nodeProgram() {
    return common::findOnPath("node", common::currentEnvironment(), "linux");
}

TEST(PiBridge, EmbeddedModuleIsTheAssetFile) {
    const auto asset = common::readWholeFile(kSourceDir / "libs/node_core/agents/pi_bridge.ts");
    ASSERT_TRUE(asset.ok()) << asset.message();
    EXPECT_EQ(piBridgeSource(), *asset);
    EXPECT_EQ(fs::path(std::string(PI_BRIDGE_FILE_NAME)).extension(), ".ts");
}

// Loads the embedded module under Node.js against the harness's stand-in office server.
class PiBridgeModule : public ::testing::Test {
  protected:
    TempDir dir;
    std::string node;

    void SetUp() override {
        const auto found = nodeProgram();
        if (!found) GTEST_SKIP() << "Node.js not installed";
        node = *found;
    }

    json::object load(bool withEnv, std::map<std::string, std::optional<std::string>> env = {}) {
        // The module is plain JavaScript inside TypeScript, so Node.js imports it as an ES module.
        const fs::path bridge = dir.write("bridge.mjs", std::string(piBridgeSource()));
        env["VELKARIN_OFFICE_MCP_URL"] = std::nullopt;
        env["VELKARIN_OFFICE_MCP_TOKEN"] = std::nullopt;
        std::vector<std::string> argv{node, kHarness.string(), "load", bridge.string()};
        if (withEnv) argv.push_back("env");
        velkarin::testing::ProcessOptions options;
        options.env = std::move(env);
        const auto run = runProcess(argv, options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        auto out = common::parseJson(run.out);
        EXPECT_TRUE(out.ok() && out->is_object()) << run.out << run.err;
        return out.ok() && out->is_object() ? out->get_object() : json::object{};
    }
};

std::string text(const json::value& v) {
    return v.is_string() ? std::string(v.get_string()) : common::stringifyJson(v);
}

TEST_F(PiBridgeModule, DoesNothingWithoutAddressAndToken) {
    const auto out = load(false);
    EXPECT_TRUE(out.at("loadError").is_null());
    EXPECT_TRUE(out.at("tools").as_array().empty());
    EXPECT_TRUE(out.at("requests").as_array().empty());
}

TEST_F(PiBridgeModule, RegistersEveryOfficeToolOverOneSession) {
    const auto out = load(true);
    ASSERT_TRUE(out.at("loadError").is_null()) << text(out.at("loadError"));

    const auto& tools = out.at("tools").as_array();
    ASSERT_EQ(tools.size(), 7u);  // the nameless tool is skipped
    const auto& echo = tools[0].as_object();
    EXPECT_EQ(text(echo.at("name")), "echo");
    EXPECT_EQ(text(echo.at("label")), "echo");
    std::string thousand;
    for (int i = 0; i < 1000; ++i) thousand += "é";
    EXPECT_EQ(text(echo.at("description")), thousand);  // cut to 1000 characters
    EXPECT_EQ(text(echo.at("parameters")), R"({"type":"object","properties":{"x":{"type":"number"}}})");
    const auto& bare = tools[1].as_object();
    EXPECT_EQ(text(bare.at("description")), "");
    EXPECT_EQ(text(bare.at("parameters")), R"({"type":"object","properties":{}})");

    const auto& calls = out.at("calls").as_object();
    const auto result = [&](const char* name) { return text(calls.at(name)); };
    EXPECT_EQ(result("echo"),
              R"({"content":[{"type":"text","text":"{\"x\":1}\n[image]\niki"}],"details":{}})");
    EXPECT_EQ(result("bare"), R"({"content":[{"type":"text","text":""}],"details":{}})");
    EXPECT_EQ(result("fails"), R"({"content":[{"type":"text","text":"HATA: olmadı"}],"details":{}})");
    EXPECT_EQ(result("rpc_error"), R"({"error":"araç bozuk"})");
    EXPECT_EQ(result("rpc_error_plain"), R"({"error":"ruze MCP hatası"})");
    EXPECT_EQ(result("http_500"), R"({"error":"ruze MCP 500"})");
    EXPECT_EQ(result("wrong_id"), R"({"error":"ruze MCP yanıtı okunamadı"})");

    const auto& requests = out.at("requests").as_array();
    ASSERT_EQ(requests.size(), 10u);  // initialize, initialized, tools/list, seven calls
    const auto request = [&](size_t i) { return requests[i].as_object(); };
    EXPECT_EQ(
        text(request(0).at("body")),
        R"({"jsonrpc":"2.0","method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
        R"("clientInfo":{"name":"velkarin-pi","version":"1"}},"id":1})");
    EXPECT_TRUE(request(0).at("session").is_null());
    EXPECT_EQ(text(request(1).at("body")), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(text(request(2).at("body")), R"({"jsonrpc":"2.0","method":"tools/list","params":{},"id":2})");
    EXPECT_EQ(
        text(request(3).at("body")),
        R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"echo","arguments":{"x":1}},"id":3})");
    EXPECT_EQ(text(request(4).at("body")),
              R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"bare","arguments":{}},"id":4})");
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto r = request(i);
        EXPECT_EQ(text(r.at("method")), "POST");
        EXPECT_EQ(text(r.at("url")), "/mcp");
        EXPECT_EQ(text(r.at("authorization")), "Bearer tok-ruze-1");
        EXPECT_EQ(text(r.at("accept")), "application/json, text/event-stream");
        EXPECT_EQ(text(r.at("contentType")), "application/json");
        if (i > 0) {
            EXPECT_EQ(text(r.at("session")), "oturum-7") << i;
        }
    }
}

TEST_F(PiBridgeModule, RefusedSessionFailsTheLoad) {
    const auto out = load(true, {{"HARNESS_INIT_STATUS", "401"}});
    EXPECT_EQ(text(out.at("loadError")), "ruze MCP 401");
    EXPECT_TRUE(out.at("tools").as_array().empty());
}

TEST_F(PiBridgeModule, ErrorStatusOfTheInitializedNotificationIsNotExamined) {
    for (const char* status : {"400", "500"}) {
        const auto out = load(true, {{"HARNESS_NOTIFY_STATUS", status}});
        EXPECT_TRUE(out.at("loadError").is_null()) << status << ": " << text(out.at("loadError"));
        EXPECT_EQ(out.at("tools").as_array().size(), 7u) << status;
    }
}

// The real pi loads the module with its own extension loader (scripts/fetch_test_clis.sh).
TEST(PiBridgeRealPi, LoaderAcceptsTheModule) {
    const fs::path pi = kSourceDir / "build/test-clis/node_modules/.bin/pi";
    const auto node = nodeProgram();
    if (!node || !fs::exists(pi)) GTEST_SKIP() << "Node.js or the real pi not installed";
    TempDir dir;
    const fs::path bridge = dir.write(std::string(PI_BRIDGE_FILE_NAME), std::string(piBridgeSource()));
    velkarin::testing::ProcessOptions options;
    options.env = {{"HOME", dir.path().string()}, {"PI_CODING_AGENT_DIR", (dir / "agent").string()}};
    options.cwd = dir.path();
    const auto run = runProcess({*node, kHarness.string(), "pi", pi.string(), bridge.string(), "-p", "--mode",
                                 "json", "--no-extensions", "--no-skills", "--no-prompt-templates",
                                 "--no-themes", "--offline", "--session-dir", (dir / "oturum").string()},
                                options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto out = common::parseJson(run.out);
    ASSERT_TRUE(out.ok()) << run.out;
    // pi ends without a model to talk to, but only after the bridge has listed the office tools.
    std::vector<std::string> methods;
    for (const auto& r : out->at("requests").as_array()) {
        methods.push_back(text(r.at("body").at("method")));
    }
    EXPECT_EQ(methods, (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list"}));
}

}  // namespace
}  // namespace velkarin::node_core

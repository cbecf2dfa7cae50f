// API turns through the real node and the devpanel: keys added through the panel, providers of
// both families on their real host names over TLS (streams cut at awkward places), the local
// tools with their hooks, an office tool server, and a second turn that continues the session.
#include <gtest/gtest.h>

#include "node_fixture.hpp"
#include "process_support.hpp"
#include "provider_stand_ins.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::testing {
namespace {

namespace json = common::json;
constexpr const char* kDev = NodeAgainstDevpanel::kDeviceId;

class ApiTurnsEndToEnd : public ::testing::Test {
  protected:
    ApiTurnsEndToEnd() {
        for (const auto& [name, value] : providers.environment()) node.extraEnv[name] = value;
        node.extraEnv["XDG_DATA_HOME"] = (node.home.path() / "data").string();
        node.extraEnv["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        node.panel.setLevel(kDev, "auto", true);
        node.start({"--work-root", work.path().string()});
        node.hello();
        addKey("anthropic", "sk-ant-e2e");
        addKey("openai", "sk-openai-e2e");
    }

    void addKey(const std::string& provider, const std::string& secret) {
        auto added = node.request({{"t", "keys"},
                                   {"id", "add-" + provider},
                                   {"op", "keys_add"},
                                   {"provider", provider},
                                   {"label", provider},
                                   {"fields", json::object{{"apiKey", secret}}}},
                                  "result", "add-" + provider);
        ASSERT_TRUE(added.at("ok").as_bool()) << common::stringifyJson(added);
    }

    //! Runs an api turn and gives its events up to the terminal one.
    std::vector<json::object> runTurn(const std::string& id, const std::string& model,
                                      const std::string& conversationId, const std::string& prompt) {
        node.panel.send(kDev, json::object{{"t", "run"},
                                           {"id", id},
                                           {"body",
                                            {{"runId", id},
                                             {"agentId", "atlas"},
                                             {"cli", "api"},
                                             {"prompt", prompt},
                                             {"model", model},
                                             {"conversationId", conversationId},
                                             {"timeoutSec", 120},
                                             {"mcpUrl", office.url()},
                                             {"mcpToken", "ofis-jetonu"}}}});
        std::vector<json::object> events;
        BackgroundProcess::waitUntil(
            [&] {
                events.clear();
                for (const auto& m :
                     node.panel.waitFor(kDev, "run_event", id, std::chrono::milliseconds(100)))
                    events.push_back(m.message.at("event").as_object());
                return !events.empty() &&
                       (events.back().at("type") == "exit" || events.back().at("type") == "error");
            },
            std::chrono::seconds(60));
        return events;
    }

    //! The stdout lines of a turn, parsed.
    static std::vector<json::object> lines(const std::vector<json::object>& events) {
        std::string all;
        for (const auto& e : events)
            if (e.at("type") == "stdout") all += e.at("text").as_string();
        std::vector<json::object> out;
        size_t at = 0;
        for (size_t end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(common::parseJson(all.substr(at, end - at))->as_object());
        return out;
    }

    static std::string toolResult(const json::object& line) {
        return std::string(line.at("message").at("content").at(0).at("content").as_string());
    }

    //! The script of a turn that reads, edits, runs a command, calls an office tool and answers.
    template <typename Stream>
    void scriptWorkingTurn(Stream stream) {
        providers.then(
            streamed(stream("Önce okuyorum 🙂", {{"c1", "read_file", R"({"path":"plan.md"})"}})));
        providers.then(streamed(
            stream("", {{"c2", "edit_file", R"({"path":"plan.md","old_string":"taslak","new_string":"son"})"},
                        {"c3", "run_command", R"({"command":"wc -c < plan.md"})"},
                        {"c4", "run_command", R"({"command":"git commit --no-verify -m x"})"}})));
        providers.then(streamed(stream("", {{"c5", "not_defteri", R"({"not":"plan güncellendi"})"}})));
        providers.then(streamed(stream("Plan güncellendi.", {})));
    }

    void expectWorkingTurn(const std::vector<json::object>& events) {
        ASSERT_FALSE(events.empty());
        ASSERT_EQ(events.back().at("type"), "exit") << common::stringifyJson(events.back());
        EXPECT_EQ(events.back().at("exitCode"), 0);
        const auto out = lines(events);
        ASSERT_EQ(out.size(), 11u);
        EXPECT_EQ(out[0].at("type"), "system");
        EXPECT_EQ(out[0].at("permissionMode"), "auto");
        EXPECT_EQ(out[0].at("tools"),
                  json::parse(R"(["mcp__office__not_defteri","mcp__office__takvim","read_file",
            "list_dir","grep","write_file","edit_file","run_command"])"));
        EXPECT_EQ(toolResult(out[2]), "# Plan\ntaslak\n");
        EXPECT_EQ(toolResult(out[4]), "düzenlendi: plan.md");
        EXPECT_EQ(toolResult(out[5]), "11\n\n[çıkış kodu 0]");
        // The hooks were consulted: skipping a commit's own checks is blocked.
        EXPECT_TRUE(toolResult(out[6]).starts_with("ENGELLENDİ (Hookify): ")) << toolResult(out[6]);
        EXPECT_EQ(out[7].at("message").at("content").at(0).at("name"), "mcp__office__not_defteri");
        EXPECT_EQ(toolResult(out[8]), "not alındı: plan güncellendi\n[image]");
        EXPECT_EQ(out[10].at("type"), "result");
        EXPECT_EQ(out[10].at("result"), "Plan güncellendi.");
        EXPECT_EQ(out[10].at("is_error"), false);
        EXPECT_EQ(*common::readWholeFile(work.path() / "atlas/plan.md"), "# Plan\nson\n");
    }

    TempDir work;
    ScriptedProviders providers;
    OfficeStandIn office;
    NodeAgainstDevpanel node;
};

TEST_F(ApiTurnsEndToEnd, AnthropicTurnWorksAndTheNextTurnContinuesIt) {
    work.write("atlas/plan.md", "# Plan\ntaslak\n");
    scriptWorkingTurn([](const std::string& text, const std::vector<ScriptedCall>& calls) {
        return anthropicStream(text, calls);
    });
    expectWorkingTurn(runTurn("t1", "anthropic/claude-e2e", "sohbet-a", "planı güncelle"));
    EXPECT_EQ(providers.requests().front().target, "/v1/messages");
    EXPECT_EQ(providers.requests().front().header("x-api-key"), "sk-ant-e2e");
    EXPECT_EQ(office.calls().size(), 1u);

    // The second turn of the conversation sends the saved one before its prompt.
    providers.then(streamed(anthropicStream("Planı güncellemiştim.")));
    const auto next = runTurn("t2", "anthropic/claude-e2e", "sohbet-a", "ne yapmıştın?");
    ASSERT_EQ(next.back().at("type"), "exit");
    const auto body = providers.bodies().back();
    const auto& messages = body.at("messages").as_array();
    ASSERT_GT(messages.size(), 2u);
    EXPECT_EQ(messages.front(), json::parse(R"({"role":"user","content":"planı güncelle"})"));
    EXPECT_EQ(messages.back(), json::parse(R"({"role":"user","content":"ne yapmıştın?"})"));
    EXPECT_EQ(lines(next).back().at("session_id"), "sohbet-a");
}

TEST_F(ApiTurnsEndToEnd, OpenAiTurnWorksAndTheNextTurnContinuesIt) {
    work.write("atlas/plan.md", "# Plan\ntaslak\n");
    scriptWorkingTurn([](const std::string& text, const std::vector<ScriptedCall>& calls) {
        return openAiStream(text, calls);
    });
    expectWorkingTurn(runTurn("t1", "openai/gpt-e2e", "sohbet-o", "planı güncelle"));
    EXPECT_EQ(providers.requests().front().target, "/v1/chat/completions");
    EXPECT_EQ(providers.requests().front().header("authorization"), "Bearer sk-openai-e2e");

    providers.then(streamed(openAiStream("Hatırlıyorum.")));
    const auto next = runTurn("t2", "openai/gpt-e2e", "sohbet-o", "ne yapmıştın?");
    ASSERT_EQ(next.back().at("type"), "exit");
    const auto body = providers.bodies().back();
    const auto& messages = body.at("messages").as_array();
    ASSERT_EQ(messages.size(), 11u);  // 10 saved messages and the new prompt
    EXPECT_EQ(messages[0], json::parse(R"({"role":"user","content":"planı güncelle"})"));
    EXPECT_EQ(messages[2].at("role"), "tool");
    EXPECT_EQ(messages.back(), json::parse(R"({"role":"user","content":"ne yapmıştın?"})"));
}

}  // namespace
}  // namespace velkarin::testing

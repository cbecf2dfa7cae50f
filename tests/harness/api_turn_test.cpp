// API turns end to end inside the node library: scripted providers of both families over real
// HTTPS behind their real host names, streams cut at awkward places, real local tools and hooks, a
// loopback office tool server, session files on disk.
#include <gtest/gtest.h>

#include <fstream>

#include "harness/api_turn.hpp"
#include "harness/session_file.hpp"
#include "process_support.hpp"
#include "provider_stand_ins.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::node::harness {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using protocol::DeviceLevel;
using testing::anthropicStream;
using testing::FixtureResponse;
using testing::openAiStream;
using testing::ScriptedCall;
using testing::streamed;

json::object keyRecord(const std::string& provider, json::object fields, const std::string& status = "ok") {
    return {{"id", "k-" + provider},
            {"provider", provider},
            {"label", provider},
            {"fields", std::move(fields)},
            {"check", {{"at", 1}, {"status", status}}}};
}

// What a turn emitted, sorted by kind.
struct Outcome {
    std::vector<json::object> events;
    std::vector<json::object> lines;  //!< stdout lines, parsed
    std::vector<std::string> rawLines;
    std::string err;
    int heartbeats = 0;

    const json::object& terminal() const { return events.back(); }
    bool exitedWith(int64_t code) const {
        return terminal().at("type") == "exit" && terminal().at("exitCode").to_number<int64_t>() == code;
    }
    const json::object& result() const { return lines.back(); }
    std::vector<json::object> ofType(std::string_view type) const {
        std::vector<json::object> out;
        for (const auto& l : lines)
            if (common::stringMember(l, "type") == type) out.push_back(l);
        return out;
    }
};

class ApiTurns : public ::testing::Test {
  protected:
    ApiTurns() {
        keys = json::array{keyRecord("anthropic", {{"apiKey", "sk-ant-test"}}),
                           keyRecord("openai", {{"apiKey", "sk-openai-test"}}),
                           keyRecord("openrouter", {{"apiKey", "sk-or-test"}})};
    }

    json::object body(const std::string& model, const std::string& prompt = "dosyayı oku") {
        return {
            {"runId", "r1"}, {"agentId", "atlas"}, {"prompt", prompt}, {"model", model}, {"timeoutSec", 60}};
    }

    ApiTurnOptions options(DeviceLevel level = DeviceLevel::Auto) {
        ApiTurnOptions o;
        o.workRoot = root.path();
        o.level = level;
        o.keys = [this]() -> asio::awaitable<common::Result<json::array>> { co_return keys; };
        o.platform = "linux";
        o.heartbeat = heartbeat;
        o.workers = pool;
        return o;
    }

    //! Runs a turn to its end; `during` may act on the turn's controller while it runs.
    Outcome run(json::object b, ApiTurnOptions o,
                std::function<asio::awaitable<void>(common::AbortController&)> during = {}) {
        Outcome out;
        common::AbortController controller;
        auto emit = [&out](json::value e) {
            auto& event = e.as_object();
            const std::string type(event.at("type").as_string());
            if (type == "heartbeat") {
                ++out.heartbeats;
                return;
            }
            if (type == "stdout") {
                std::string text(event.at("text").as_string());
                EXPECT_EQ(text.back(), '\n');
                text.pop_back();
                out.rawLines.push_back(text);
                out.lines.push_back(common::parseJson(text)->as_object());
            }
            if (type == "stderr") out.err += event.at("text").as_string();
            out.events.push_back(event);
        };
        testing::runUntilIdle(io, [&]() -> asio::awaitable<void> {
            if (during) {
                asio::co_spawn(io, during(controller), asio::detached);
            }
            co_await runApiTurn(std::move(b), emit, controller.signal(), std::move(o));
        });
        size_t terminals = 0;
        for (const auto& e : out.events) terminals += e.at("type") == "exit" || e.at("type") == "error";
        EXPECT_EQ(terminals, 1u);
        EXPECT_TRUE(out.terminal().at("type") == "exit" || out.terminal().at("type") == "error");
        return out;
    }

    //! Waits (on the loop) until the providers have received `n` requests, then cancels the turn.
    std::function<asio::awaitable<void>(common::AbortController&)> cancelAfterRequests(size_t n) {
        return [this, n](common::AbortController& c) -> asio::awaitable<void> {
            asio::steady_timer t(io);
            const auto giveUp = std::chrono::steady_clock::now() + 30s;
            while (providers.requests().size() < n && std::chrono::steady_clock::now() < giveUp) {
                t.expires_after(10ms);
                co_await t.async_wait(asio::use_awaitable);
            }
            t.expires_after(50ms);  // the reply has started streaming by now
            co_await t.async_wait(asio::use_awaitable);
            c.abort();
        };
    }

    std::string readWork(const std::string& relative) {
        return *common::readWholeFile(root.path() / "atlas" / relative);
    }

    testing::TempDir root;
    testing::ScriptedProviders providers;
    asio::io_context io;
    std::shared_ptr<common::WorkerPool> pool = std::make_shared<common::WorkerPool>(2);
    json::array keys;
    std::chrono::milliseconds heartbeat{20000};
};

TEST_F(ApiTurns, AnthropicTurnWithToolsEndsWithTheResultLine) {
    root.write("atlas/notlar.txt", "eski satır\nikinci satır\n");
    providers.then(streamed(anthropicStream(
        "Okuyorum 🙂 ğüş", {{"toolu_1", "read_file", R"({"path":"notlar.txt"})"}}, "msg_a1", 100, 20)));
    providers.then(streamed(anthropicStream(
        "",
        {{"toolu_2", "edit_file", R"({"path":"notlar.txt","old_string":"eski","new_string":"yeni"})"},
         {"toolu_3", "run_command", R"({"command":"printf çıktı; exit 3"})"}},
        "msg_a2", 200, 30)));
    providers.then(streamed(anthropicStream("Bitti: değiştirildi.", {}, "msg_a3", 50, 5)));

    json::object b =
        body("anthropic/claude-test-1", "KURALLAR\n<!-- velkarin:context-dynamic -->\nnotları düzelt");
    b["conversationId"] = "sohbet-1";
    Outcome out = run(b, options(DeviceLevel::Auto));
    ASSERT_TRUE(out.exitedWith(0)) << out.err << common::stringifyJson(out.terminal());

    // The start line, in its exact field order.
    const std::string cwd = fs::canonical(root.path() / "atlas").string();
    EXPECT_EQ(
        out.rawLines.front(),
        R"({"type":"system","subtype":"init","session_id":"sohbet-1","cwd":)" +
            common::stringifyJson(json::string(cwd)) +
            R"(,"tools":["read_file","list_dir","grep","write_file","edit_file","run_command"],"permissionMode":"auto"})");
    // Assistant lines with thinking/text/tool_use in order and this reply's usage.
    const auto assistants = out.ofType("assistant");
    ASSERT_EQ(assistants.size(), 3u);
    EXPECT_EQ(
        out.rawLines[1],
        R"({"type":"assistant","message":{"id":"msg_a1","content":[{"type":"text","text":"Okuyorum 🙂 ğüş"},)"
        R"({"type":"tool_use","id":"toolu_1","name":"read_file","input":{"path":"notlar.txt"}}],)"
        R"("usage":{"input_tokens":100,"cache_read_input_tokens":0,"output_tokens":20}}})");
    // Tool results, shown in the stream.
    const auto users = out.ofType("user");
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(
        out.rawLines[2],
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"eski satır\nikinci satır\n"}]}})");
    EXPECT_EQ(users[1].at("message").at("content").at(0).at("content"), "düzenlendi: notlar.txt");
    EXPECT_EQ(users[2].at("message").at("content").at(0).at("content"), "çıktı\n[çıkış kodu 3]");
    EXPECT_EQ(readWork("notlar.txt"), "yeni satır\nikinci satır\n");
    // The end line with the turn's totals.
    EXPECT_EQ(
        out.rawLines.back(),
        R"({"type":"result","subtype":"success","is_error":false,"result":"Bitti: değiştirildi.","session_id":"sohbet-1",)"
        R"("usage":{"input_tokens":350,"output_tokens":55,"cache_read_input_tokens":0}})");

    // The requests: the Anthropic family, the model name, the boundary, the tools marked for caching.
    const auto requests = providers.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/v1/messages");
    EXPECT_EQ(testing::requestHost(requests[0]), "api.anthropic.com");
    EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-test");
    EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
    const auto bodies = providers.bodies();
    EXPECT_EQ(bodies[0].at("model"), "claude-test-1");
    EXPECT_EQ(bodies[0].at("max_tokens"), 8192);
    EXPECT_EQ(bodies[0].at("stream"), true);
    EXPECT_EQ(bodies[0].at("system"),
              json::parse(R"([{"type":"text","text":"KURALLAR","cache_control":{"type":"ephemeral"}}])"));
    EXPECT_EQ(bodies[0].at("messages"), json::parse(R"([{"role":"user","content":"notları düzelt"}])"));
    const auto& tools = bodies[0].at("tools").as_array();
    ASSERT_EQ(tools.size(), 6u);
    EXPECT_EQ(tools.back().at("name"), "run_command");
    EXPECT_TRUE(tools.back().as_object().contains("cache_control"));
    EXPECT_FALSE(tools.front().as_object().contains("cache_control"));
    // The last request carries the whole exchange: the tool results as one user message.
    const auto& last = bodies[2].at("messages").as_array();
    ASSERT_EQ(last.size(), 5u);
    EXPECT_EQ(last[3].at("content").as_array().size(), 2u);  // two tool_use blocks, no text
    EXPECT_EQ(last[4].at("role"), "user");
    EXPECT_EQ(last[4].at("content").as_array().size(), 2u);
    EXPECT_EQ(last[4].at("content").at(1).at("tool_use_id"), "toolu_3");

    // The session file holds the conversation in the chat-completions shape.
    const json::array saved = loadSession(root.path(), "sohbet-1");
    ASSERT_EQ(saved.size(), 7u);
    EXPECT_EQ(saved[0].at("content"), "KURALLAR\n<!-- velkarin:context-dynamic -->\nnotları düzelt");
    EXPECT_EQ(saved[1].at("tool_calls").at(0).at("function").at("arguments"), R"({"path":"notlar.txt"})");
    EXPECT_EQ(saved.back().at("content"), "Bitti: değiştirildi.");
    EXPECT_EQ(testing::fileMode(sessionFile(root.path(), "sohbet-1")), 0600);

    // A second turn of the same conversation sends it whole before the new prompt.
    providers.then(streamed(anthropicStream("Hatırlıyorum.")));
    json::object again = body("anthropic/claude-test-1", "ne yaptın?");
    again["conversationId"] = "sohbet-1";
    Outcome second = run(again, options(DeviceLevel::Auto));
    ASSERT_TRUE(second.exitedWith(0)) << second.err;
    const json::array sent = providers.bodies().back().at("messages").as_array();
    ASSERT_EQ(sent.size(), 7u);  // 7 messages, the two last tool messages folded into one, plus the prompt
    EXPECT_EQ(sent.back(), json::parse(R"({"role":"user","content":"ne yaptın?"})"));
    EXPECT_EQ(loadSession(root.path(), "sohbet-1").size(), 9u);
}

TEST_F(ApiTurns, OpenRouterTurnSpeaksChatCompletions) {
    root.write("atlas/a.txt", "merhaba\n");
    providers.then(streamed(
        openAiStream("Yazıyorum", {{"call_w", "write_file", R"({"path":"alt/b.txt","content":"içerik ğ"})"},
                                   {"call_x", "nope_tool", "not json"}})));
    FixtureResponse plain{200,
                          R"({"id":"gen-2","choices":[{"message":{"role":"assistant","content":"Tamam."}}],
                                  "usage":{"prompt_tokens":40,"completion_tokens":4,"prompt_tokens_details":{"cached_tokens":30}}})"};
    providers.then(plain);
    Outcome out = run(body("openrouter/a/b"), options(DeviceLevel::Approve));
    ASSERT_TRUE(out.exitedWith(0)) << out.err;
    EXPECT_EQ(out.lines.front().at("tools"),
              json::parse(R"(["read_file","list_dir","grep","write_file","edit_file"])"));
    EXPECT_EQ(out.lines.front().at("permissionMode"), "approve");
    EXPECT_EQ(readWork("alt/b.txt"), "içerik ğ");
    const auto users = out.ofType("user");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].at("message").at("content").at(0).at("content"), "yazıldı: alt/b.txt (10 bayt)");
    EXPECT_EQ(users[1].at("message").at("content").at(0).at("content"), "bilinmeyen araç: nope_tool");
    // Arguments that are not JSON are shown as an empty object.
    EXPECT_EQ(out.lines[1].at("message").at("content").at(2).at("input"), json::object());
    EXPECT_EQ(out.result().at("result"), "Tamam.");
    EXPECT_EQ(out.result().at("usage"),
              json::parse(R"({"input_tokens":21,"output_tokens":11,"cache_read_input_tokens":30})"));

    const auto requests = providers.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(testing::requestHost(requests[0]), "openrouter.ai");
    EXPECT_EQ(requests[0].target, "/api/v1/chat/completions");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-or-test");
    EXPECT_EQ(requests[0].header("x-title"), "velkarin");
    const auto bodies = providers.bodies();
    EXPECT_EQ(bodies[0].at("model"), "a/b");
    EXPECT_EQ(bodies[0].at("tool_choice"), "auto");
    EXPECT_FALSE(bodies[0].contains("stream"));
    // The conversation goes as it is, tool messages included.
    const auto& messages = bodies[1].at("messages").as_array();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1].at("tool_calls").at(1).at("function").at("arguments"), "not json");
    EXPECT_EQ(
        messages[3],
        json::parse(R"({"role":"tool","tool_call_id":"call_x","content":"bilinmeyen araç: nope_tool"})"));
    // Without a conversation id the session gets a new one, named in both lines.
    const std::string session(out.result().at("session_id").as_string());
    EXPECT_EQ(session.size(), 36u);
    EXPECT_EQ(out.lines.front().at("session_id"), json::value(session));
}

TEST_F(ApiTurns, ToolsOfferedByLevel) {
    struct Case {
        DeviceLevel level;
        std::string tools;
    } cases[] = {
        {DeviceLevel::Read, R"(["read_file","list_dir","grep"])"},
        {DeviceLevel::Approve, R"(["read_file","list_dir","grep","write_file","edit_file"])"},
        {DeviceLevel::Auto, R"(["read_file","list_dir","grep","write_file","edit_file","run_command"])"},
    };
    for (const auto& c : cases) {
        providers.then(streamed(openAiStream("tamam")));
        Outcome out = run(body("openai/gpt-test"), options(c.level));
        ASSERT_TRUE(out.exitedWith(0)) << out.err;
        EXPECT_EQ(out.lines.front().at("tools"), json::parse(c.tools));
        json::array offered;
        const json::array sent = providers.bodies().back().at("tools").as_array();
        for (const auto& t : sent) offered.push_back(t.at("function").at("name"));
        EXPECT_EQ(json::value(offered), json::parse(c.tools));
    }
}

TEST_F(ApiTurns, DecisionTurnMakesOneRequestWithoutTools) {
    testing::OfficeStandIn office;
    providers.then(streamed(anthropicStream("", {{"t1", "read_file", R"({"path":"x"})"}})));
    json::object b = body("anthropic/claude-test-1");
    b["kind"] = "decision";
    b["mcpUrl"] = office.url();
    b["mcpToken"] = "ofis-jetonu";
    Outcome out = run(b, options(DeviceLevel::Auto));
    ASSERT_TRUE(out.exitedWith(0)) << out.err;
    EXPECT_EQ(providers.requests().size(), 1u);
    EXPECT_FALSE(providers.bodies()[0].contains("tools"));
    EXPECT_EQ(out.lines.front().at("tools"), json::array());
    EXPECT_TRUE(office.requests().empty());
    EXPECT_EQ(out.ofType("user").at(0).at("message").at("content").at(0).at("content"),
              "bilinmeyen araç: read_file");
    EXPECT_EQ(out.result().at("result"), "Adım sınırına ulaşıldı.");
}

TEST_F(ApiTurns, StepLimitEndsWithTheLastText) {
    for (int i = 0; i < 2; ++i)
        providers.then(
            streamed(openAiStream(i == 0 ? "" : "son söz", {{"c" + std::to_string(i), "list_dir", "{}"}})));
    ApiTurnOptions o = options(DeviceLevel::Read);
    o.maxSteps = 2;
    Outcome out = run(body("openai/gpt-test"), o);
    ASSERT_TRUE(out.exitedWith(0));
    EXPECT_EQ(providers.requests().size(), 2u);
    EXPECT_EQ(out.result().at("result"), "son söz");
    EXPECT_EQ(out.result().at("is_error"), false);
}

TEST_F(ApiTurns, OfficeToolsAreOfferedFirstAndCalled) {
    testing::OfficeStandIn office;
    providers.then(streamed(openAiStream("", {{"c1", "not_defteri", R"({"not":"toplantı 3'te"})"}})));
    providers.then(streamed(openAiStream("Not düşüldü.")));
    json::object b = body("openai/gpt-test");
    b["mcpUrl"] = office.url();
    b["mcpToken"] = "ofis-jetonu";
    Outcome out = run(b, options(DeviceLevel::Read));
    ASSERT_TRUE(out.exitedWith(0)) << out.err;
    EXPECT_EQ(
        out.lines.front().at("tools"),
        json::parse(R"(["mcp__office__not_defteri","mcp__office__takvim","read_file","list_dir","grep"])"));
    const json::array offered = providers.bodies()[0].at("tools").as_array();
    EXPECT_EQ(offered[0], json::parse(R"({"type":"function","function":{"name":"not_defteri",
        "description":"Ofisin not defterine yazar.","parameters":{"type":"object","properties":{"not":{"type":"string"}}}}})"));
    EXPECT_EQ(offered[1], json::parse(R"({"type":"function","function":{"name":"takvim","description":"",
        "parameters":{"type":"object","properties":{}}}})"));
    EXPECT_EQ(out.lines[1].at("message").at("content").at(0).at("name"), "mcp__office__not_defteri");
    ASSERT_EQ(office.calls().size(), 1u);
    EXPECT_EQ(office.calls()[0],
              json::parse(R"({"name":"not_defteri","arguments":{"not":"toplantı 3'te"}})"));
    EXPECT_EQ(out.ofType("user")[0].at("message").at("content").at(0).at("content"),
              "not alındı: toplantı 3'te\n[image]");
}

TEST_F(ApiTurns, OfficeToolsThatCannotBeListedAreLeftOut) {
    testing::OfficeStandIn office;
    providers.then(streamed(openAiStream("yine de tamam")));
    json::object b = body("openai/gpt-test");
    b["mcpUrl"] = office.url();
    b["mcpToken"] = "yanlış";
    Outcome out = run(b, options(DeviceLevel::Read));
    ASSERT_TRUE(out.exitedWith(0));
    EXPECT_EQ(out.err, "ruze araçları alınamadı: ruze MCP 401\n");
    EXPECT_EQ(out.lines.front().at("tools"), json::parse(R"(["read_file","list_dir","grep"])"));
}

TEST_F(ApiTurns, LongToolOutputIsCutForTheModelAndTheStream) {
    root.write("atlas/uzun.txt", std::string(70000, 'x'));
    providers.then(streamed(openAiStream("", {{"c1", "read_file", R"({"path":"uzun.txt"})"}})));
    providers.then(streamed(openAiStream("okundu")));
    Outcome out = run(body("openai/gpt-test"), options(DeviceLevel::Read));
    ASSERT_TRUE(out.exitedWith(0));
    EXPECT_EQ(out.ofType("user")[0].at("message").at("content").at(0).at("content"),
              json::value(std::string(2000, 'x')));
    const json::value tool = providers.bodies()[1].at("messages").at(2);
    EXPECT_EQ(tool.at("content"), json::value(std::string(65536, 'x') + "…(kesildi)"));
}

TEST_F(ApiTurns, ProviderErrorsEndTheTurnWithTheirKind) {
    struct Case {
        unsigned status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string result;
        std::string err;
    } cases[] = {
        {429,
         {{"retry-after", "7"}},
         R"({"error":"yavaş"})",
         "anthropic status 429 Too Many Requests retry-after: 7s",
         "anthropic status 429 Too Many Requests retry-after: 7s: {\"error\":\"yavaş\"}\n"},
        {401, {}, "bad key", "anthropic Invalid API key", "anthropic Invalid API key: bad key\n"},
        {403, {{"retry-after", "later"}}, "", "anthropic Invalid API key", "anthropic Invalid API key: \n"},
        {500,
         {},
         std::string(600, 'e'),
         "anthropic status 500",
         "anthropic status 500: " + std::string(500, 'e') + "\n"},
    };
    for (const auto& c : cases) {
        FixtureResponse r{c.status, c.body};
        for (const auto& h : c.headers) r.headers.push_back(h);
        providers.then(r);
        json::object b = body("anthropic/claude-test-1");
        b["conversationId"] = "hata-" + std::to_string(c.status);
        Outcome out = run(b, options());
        ASSERT_TRUE(out.exitedWith(1)) << c.status;
        EXPECT_EQ(out.err, c.err);
        EXPECT_EQ(out.result().at("subtype"), "error");
        EXPECT_EQ(out.result().at("is_error"), true);
        EXPECT_EQ(out.result().at("result"), json::value(c.result));
        EXPECT_FALSE(fs::exists(sessionFile(root.path(), "hata-" + std::to_string(c.status))));
    }
}

TEST_F(ApiTurns, SetupFailures) {
    keys.push_back(keyRecord("custom", {{"apiKey", "x"}}));
    keys.push_back(keyRecord("xai", {{"apiKey", "x"}}, "invalid"));
    struct Case {
        std::string model;
        std::string err;
    } cases[] = {
        {"nobody/model", "geçersiz API modeli: nobody/model"},
        {"anthropic", "geçersiz API modeli: anthropic"},
        {"groq/llama", "Bu düğümde groq anahtarı yok (Yapay zekâ → API anahtarları)."},
        {"xai/grok", "Bu düğümde xai anahtarı yok (Yapay zekâ → API anahtarları)."},
        {"custom/m", "custom için adres yok"},
    };
    for (const auto& c : cases) {
        Outcome out = run(body(c.model), options());
        EXPECT_TRUE(out.exitedWith(1)) << c.model;
        EXPECT_EQ(out.err, c.err);
        EXPECT_TRUE(out.lines.empty()) << c.model;
    }
    EXPECT_TRUE(providers.requests().empty());

    ApiTurnOptions unreadable = options();
    unreadable.keys = []() -> asio::awaitable<common::Result<json::array>> {
        co_return common::fail("kilitli");
    };
    Outcome out = run(body("openai/gpt-test"), unreadable);
    EXPECT_EQ(out.terminal().at("type"), "error");
    EXPECT_EQ(out.terminal().at("message"), "API turu düştü: kilitli");
}

TEST_F(ApiTurns, RepliesThatCannotBeReadDropTheTurn) {
    providers.then(FixtureResponse{200, "<html>ağ geçidi</html>"});
    Outcome out = run(body("openai/gpt-test"), options());
    EXPECT_EQ(out.terminal().at("type"), "error");
    EXPECT_TRUE(std::string(out.terminal().at("message").as_string())
                    .starts_with("API turu düştü: model yanıtı JSON değil"))
        << out.terminal();

    // An event stream with garbage among its lines keeps what it could read.
    FixtureResponse noisy = streamed("data: {oops\r\n\r\nevent: x\r\ndata: [DONE]\r\n\r\n" +
                                     openAiStream("sağlam") + "data: \x01\x02 çöp\r\n");
    providers.then(noisy);
    Outcome kept = run(body("openai/gpt-test"), options());
    ASSERT_TRUE(kept.exitedWith(0));
    EXPECT_EQ(kept.result().at("result"), "sağlam");

    // A connection closed without an answer.
    FixtureResponse dropped;
    dropped.drop = true;
    providers.then(dropped);
    Outcome lost = run(body("openai/gpt-test"), options());
    EXPECT_EQ(lost.terminal().at("type"), "error");
    EXPECT_TRUE(std::string(lost.terminal().at("message").as_string()).starts_with("API turu düştü: "));
}

TEST_F(ApiTurns, CancellingInterruptsAStalledStreamAtOnce) {
    FixtureResponse stalled = streamed(anthropicStream("yarım"));
    stalled.chunks.resize(3);
    stalled.stallAfterChunks = true;
    providers.then(stalled);
    heartbeat = 20ms;
    json::object b = body("anthropic/claude-test-1");
    b["conversationId"] = "iptal";
    const auto started = std::chrono::steady_clock::now();
    Outcome out = run(b, options(), cancelAfterRequests(1));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(out.terminal(), json::parse(R"({"type":"error","message":"tur iptal edildi"})"));
    EXPECT_GE(out.heartbeats, 1);
    EXPECT_FALSE(fs::exists(sessionFile(root.path(), "iptal")));
}

TEST_F(ApiTurns, RunCommandGetsTheTurnsEnvironmentScrubbed) {
    // The node's own environment is not the command's: only the turn's reaches it, without the
    // variables that load foreign code.
    ::setenv("VELKARIN_NODE_ONLY", "düğüm", 1);
    providers.then(streamed(openAiStream(
        "",
        {{"c1", "run_command",
          R"({"command":"printf '%s|%s|%s' \"$VELKARIN_TURN_MARK\" \"${LD_PRELOAD-yok}\" \"${VELKARIN_NODE_ONLY-yok}\""})"}})));
    providers.then(streamed(openAiStream("tamam")));
    ApiTurnOptions o = options();
    o.env = common::EnvMap{
        {"PATH", "/usr/bin:/bin"}, {"VELKARIN_TURN_MARK", "tur değeri"}, {"LD_PRELOAD", "/yok/preload.so"}};
    Outcome out = run(body("openai/gpt-test"), std::move(o));
    ::unsetenv("VELKARIN_NODE_ONLY");
    ASSERT_TRUE(out.exitedWith(0)) << out.err;
    EXPECT_EQ(out.ofType("user")[0].at("message").at("content").at(0).at("content"),
              "tur değeri|yok|yok\n[çıkış kodu 0]");
}

TEST_F(ApiTurns, CancellingEndsARunningCommand) {
    providers.then(streamed(openAiStream("", {{"c1", "run_command", R"({"command":"sleep 30"})"}})));
    const auto started = std::chrono::steady_clock::now();
    Outcome out =
        run(body("openai/gpt-test"), options(), [this](common::AbortController& c) -> asio::awaitable<void> {
            asio::steady_timer t(io);
            t.expires_after(500ms);
            co_await t.async_wait(asio::use_awaitable);
            c.abort();
        });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(out.terminal().at("message"), "tur iptal edildi");
}

TEST_F(ApiTurns, TimeRunningOutBetweenStepsSavesAndEnds) {
    // The command outlives the turn's time: it is killed, and the turn ends normally. The time
    // leaves the first model request room on a loaded sanitizer run; running out inside a request
    // is a dropped turn instead.
    providers.then(
        streamed(openAiStream("bekliyorum", {{"c1", "run_command", R"({"command":"sleep 30"})"}})));
    json::object b = body("openai/gpt-test");
    b["timeoutSec"] = 4;
    b["conversationId"] = "zaman";
    Outcome out = run(b, options());
    ASSERT_TRUE(out.exitedWith(0)) << out.err << common::stringifyJson(out.terminal());
    EXPECT_NE(out.err.find("\n[düğüm] süre doldu (4 sn)\n"), std::string::npos) << out.err;
    EXPECT_EQ(out.result().at("is_error"), false);
    EXPECT_EQ(out.result().at("result"), "");
    EXPECT_EQ(providers.requests().size(), 1u);
    EXPECT_EQ(loadSession(root.path(), "zaman").size(), 3u);
}

TEST_F(ApiTurns, AStalledProviderMeetsTheStepTimeLimit) {
    // A provider that never answers, and one that stops in the middle of its stream.
    FixtureResponse hung;
    hung.hang = true;
    FixtureResponse stalled = streamed(anthropicStream("yarım kalan"));
    stalled.chunks.resize(4);
    stalled.stallAfterChunks = true;
    for (const auto& [answer, model] :
         {std::pair{hung, "openai/gpt-test"}, std::pair{stalled, "anthropic/c"}}) {
        providers.then(answer);
        ApiTurnOptions o = options();
        o.stepLimitMin = 1s;
        o.stepLimitMax = 2s;
        const auto started = std::chrono::steady_clock::now();
        Outcome out = run(body(model), o);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_GE(took, 2s);
        EXPECT_LT(took, 20s);
        EXPECT_EQ(out.terminal().at("message"), "API turu düştü: model 2 sn içinde yanıt vermedi");
    }
}

}  // namespace
}  // namespace velkarin::node::harness

namespace velkarin::node::harness {
namespace {

TEST_F(ApiTurns, AReplacementClientThatDoesNotStreamIsReadToo) {
    std::vector<common::HttpRequest> seen;
    ApiTurnOptions o = options(DeviceLevel::Read);
    o.fetch = [&seen](common::HttpRequest r) -> asio::awaitable<common::Result<common::HttpResponse>> {
        seen.push_back(r);
        common::HttpResponse reply;
        reply.status = 200;
        reply.headers = {{"content-type", "text/event-stream"}};
        reply.body = anthropicStream("bütün halinde");
        co_return reply;
    };
    Outcome out = run(body("anthropic/claude-test-1"), o);
    ASSERT_TRUE(out.exitedWith(0)) << out.err;
    EXPECT_EQ(out.result().at("result"), "bütün halinde");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].url, "https://api.anthropic.com/v1/messages");
    EXPECT_TRUE(providers.requests().empty());
}

}  // namespace
}  // namespace velkarin::node::harness

// The office tool client against a loopback stand-in of the office tool server.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "harness/office_mcp.hpp"
#include "http_fixture.hpp"
#include "process_support.hpp"

namespace velkarin::node::harness {
namespace {

using namespace std::chrono_literals;
namespace json = common::json;
using testing::FixtureRequest;
using testing::FixtureResponse;

// Bearer token that every request must carry. The first test compares each request's authorization
// header against it.
constexpr const char* kToken = "ofis-belirteci";

// Serialises `body` as the response text and appends any extra headers, such as the session id
// from initialize. The status is left at FixtureResponse's default.
FixtureResponse jsonAnswer(const json::value& body,
                           std::vector<std::pair<std::string, std::string>> extra = {}) {
    FixtureResponse res;
    res.body = common::stringifyJson(body);
    for (auto& header : extra) res.headers.push_back(std::move(header));
    return res;
}

// Declares text/event-stream, so the client must pick its answer out of data lines instead of
// parsing the whole body. It also repeats the session id header.
FixtureResponse streamAnswer(std::string events) {
    FixtureResponse res;
    res.headers = {{"content-type", "text/event-stream"}, {"mcp-session-id", "oturum-42"}};
    res.body = std::move(events);
    return res;
}

// Builds a JSON-RPC 2.0 success envelope. The id must match the client's request id, and the
// "other id" case below shows that a mismatch is refused.
json::object result(int64_t id, json::value value) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(value)}};
}

// A stand-in office server: JSON for initialize (naming the session), 202 for the notification,
// an event stream for the rest, with `onCall` answering tools/call.
struct OfficeServer {
    // Only tools/call reaches this hook, because answer handles the other methods itself. A test
    // must set it before any call is made, since answer invokes it without checking.
    std::function<FixtureResponse(const json::object&)> onCall;
    // The handler captures `this`, so an OfficeServer must stay where it was built. The fixture
    // also records each request, which the tests read back through requests().
    testing::HttpFixture fixture{[this](const FixtureRequest& req) { return answer(req); }};

    // Dispatches on the JSON-RPC method of the body. It expects every POST body to be a JSON
    // object with a string "method".
    FixtureResponse answer(const FixtureRequest& req) {
        auto parsed = json::parse(req.body).as_object();
        const std::string method(parsed.at("method").as_string());
        // Only this reply hands out the session id in a header, and it is plain JSON rather than a
        // stream. Every later request is checked for that id.
        if (method == "initialize") {
            return jsonAnswer(result(parsed.at("id").as_int64(), {{"protocolVersion", "2025-06-18"}}),
                              {{"mcp-session-id", "oturum-42"}});
        }
        // The initialized notification has no id, so it gets an empty 202 and no JSON-RPC reply.
        if (method == "notifications/initialized") return FixtureResponse{.status = 202, .body = ""};
        if (method == "tools/list") {
            const int64_t id = parsed.at("id").as_int64();
            json::array tools{json::object{{"name", "belge_ara"}, {"description", "Belgelerde arar."}}};
            // The real result comes last. Before it are a comment line, an event whose data is not
            // JSON, a notification without an id and a result for id+10. The real line also has
            // extra spaces after "data:" and trailing spaces before CR LF. The client must skip
            // everything not answering its own id and trim the payload.
            return streamAnswer(
                ": yorum\n\nevent: message\ndata: çöp\n\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n\n" +
                std::string("data: ") + common::stringifyJson(result(id + 10, json::object{})) + "\n\n" +
                "data:   " + common::stringifyJson(result(id, {{"tools", tools}})) + "  \r\n\r\n");
        }
        // Anything else, normally tools/call, is left to the test's hook.
        return onCall(parsed);
    }
    // Every request target is later checked to be exactly this /mcp path.
    std::string url() const { return fixture.origin() + "/mcp"; }
};

// runUntilIdle only drives a coroutine, so the awaited Result is parked in an optional the caller
// owns and read after the io_context drains.
template <typename T>
asio::awaitable<void> into(std::optional<common::Result<T>>* out, asio::awaitable<common::Result<T>> work) {
    out->emplace(co_await std::move(work));
}

// Runs one tools() call on a fresh io_context. It dereferences `out` unchecked, so it relies on
// runUntilIdle having finished the coroutine.
common::Result<json::array> listTools(OfficeMcp& client, common::AbortSignal& signal) {
    asio::io_context io;
    std::optional<common::Result<json::array>> out;
    testing::runUntilIdle(io, [&] { return into(&out, client.tools(signal)); });
    return std::move(*out);
}

// Same pattern as listTools for a single call. The name and arguments are moved into the client
// call.
common::Result<std::string> callTool(OfficeMcp& client, std::string name, json::object args,
                                     common::AbortSignal& signal) {
    asio::io_context io;
    std::optional<common::Result<std::string>> out;
    testing::runUntilIdle(io,
                          [&] { return into(&out, client.call(std::move(name), std::move(args), signal)); });
    return std::move(*out);
}

// One session does the handshake once, then lists and calls. The recorded requests prove which
// headers, ids and bodies the client sends.
TEST(OfficeMcp, InitializesListsAndCallsWithTheSessionId) {
    OfficeServer server;
    // The result has text, image and text parts. The expected "bir\n[image]\niki" shows text parts
    // joined by newlines, with an image reduced to a placeholder.
    server.onCall = [](const json::object& req) {
        const auto& params = req.at("params").as_object();
        EXPECT_EQ(params.at("name"), "belge_ara");
        EXPECT_EQ(params.at("arguments"), (json::object{{"sorgu", "bütçe"}}));
        return streamAnswer(
            "data: " +
            common::stringifyJson(
                result(req.at("id").as_int64(),
                       {{"content", json::array{json::object{{"type", "text"}, {"text", "bir"}},
                                                json::object{{"type", "image"}, {"data", "..."}},
                                                json::object{{"type", "text"}, {"text", "iki"}}}}})) +
            "\n\n");
    };
    OfficeMcp client(server.url(), kToken);
    common::AbortSignal signal;
    auto tools = listTools(client, signal);
    ASSERT_TRUE(tools) << tools.message();
    EXPECT_EQ(*tools,
              (json::array{json::object{{"name", "belge_ara"}, {"description", "Belgelerde arar."}}}));
    auto called = callTool(client, "belge_ara", {{"sorgu", "bütçe"}}, signal);
    ASSERT_TRUE(called) << called.message();
    EXPECT_EQ(*called, "bir\n[image]\niki");

    // Four requests means one handshake serves both operations: the call reuses the session the
    // listing opened.
    const auto requests = server.fixture.requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* methods[] = {"initialize", "notifications/initialized", "tools/list", "tools/call"};
    // Request ids count up from 1 across the whole session. The notification is the only request
    // without one.
    const std::optional<int64_t> ids[] = {1, std::nullopt, 2, 3};
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& req = requests[i];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.target, "/mcp");
        EXPECT_EQ(req.header("authorization"), std::string("Bearer ") + kToken);
        EXPECT_EQ(req.header("content-type"), "application/json");
        EXPECT_EQ(req.header("accept"), "application/json, text/event-stream");
        // Only the first request goes out before a session exists. Every later one echoes the id
        // from initialize's response header.
        EXPECT_EQ(req.header("mcp-session-id"), i == 0 ? "" : "oturum-42");
        const auto body = json::parse(req.body).as_object();
        EXPECT_EQ(body.at("jsonrpc"), "2.0");
        EXPECT_EQ(body.at("method"), methods[i]);
        if (ids[i]) {
            EXPECT_EQ(body.at("id"), *ids[i]);
        } else {
            EXPECT_FALSE(body.contains("id"));
        }
    }
    EXPECT_EQ(json::parse(requests[0].body).at("params"),
              json::parse(R"({"protocolVersion":"2025-06-18","capabilities":{},
                              "clientInfo":{"name":"velkarin-api","version":"1"}})"));
    // The notification carries no params member at all, while tools/list sends an empty object.
    EXPECT_FALSE(json::parse(requests[1].body).as_object().contains("params"));
    EXPECT_EQ(json::parse(requests[2].body).at("params"), json::object{});
}

// Each case gets a fresh server and client, so session state and request ids never carry over
// between cases.
TEST(OfficeMcp, ResultsAndFailuresOfACall) {
    struct Case {
        std::string name;
        std::function<FixtureResponse(int64_t id)> answer;
        bool ok;
        std::string expected;
    };
    // An isError result still succeeds, with its text prefixed. An error object fails with its
    // message, or with a fixed text when there is none. A wrong id, a non-JSON body and a stream
    // with no JSON-RPC answer all fail alike. A bad status gives only the code, not the body.
    const std::vector<Case> cases = {
        {"json",
         [](int64_t id) {
             return jsonAnswer(
                 result(id, {{"content", json::array{json::object{{"type", "text"}, {"text", "tamam"}}}}}));
         },
         true, "tamam"},
        {"isError",
         [](int64_t id) {
             return jsonAnswer(
                 result(id, {{"isError", true},
                             {"content", json::array{json::object{{"type", "text"}, {"text", "olmadı"}}}}}));
         },
         true, "HATA: olmadı"},
        {"no content", [](int64_t id) { return jsonAnswer(result(id, json::object{})); }, true, ""},
        {"status", [](int64_t) { return FixtureResponse{.status = 503, .body = "meşgul"}; }, false,
         "ruze MCP 503"},
        {"error",
         [](int64_t id) {
             return jsonAnswer(
                 {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32602}, {"message", "araç yok"}}}});
         },
         false, "araç yok"},
        {"error without message",
         [](int64_t id) {
             return jsonAnswer({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -1}}}});
         },
         false, "ruze MCP hatası"},
        {"other id", [](int64_t id) { return jsonAnswer(result(id + 1, json::object{})); }, false,
         "ruze MCP yanıtı okunamadı"},
        {"not json", [](int64_t) { return FixtureResponse{.body = "<html>"}; }, false,
         "ruze MCP yanıtı okunamadı"},
        {"stream without answer", [](int64_t) { return streamAnswer("data: [DONE]\n\n"); }, false,
         "ruze MCP yanıtı okunamadı"},
    };
    for (const auto& c : cases) {
        OfficeServer server;
        // The hook answers with the id of the request actually received, so only the "other id"
        // case produces a mismatch.
        server.onCall = [&c](const json::object& req) { return c.answer(req.at("id").as_int64()); };
        OfficeMcp client(server.url(), kToken);
        common::AbortSignal signal;
        auto called = callTool(client, "x", {}, signal);
        // The streamed ASSERT stops the whole test at the first case whose success flag differs,
        // and names that case.
        ASSERT_EQ(called.ok(), c.ok) << c.name;
        // A success compares the returned text; a failure compares the error message.
        EXPECT_EQ(c.ok ? *called : called.message(), c.expected) << c.name;
    }
}

// The server keeps the connection open after sending the answer. The call must end once it has its
// matching data line instead of waiting for the body to end.
TEST(OfficeMcp, AnEventStreamLeftOpenEndsWithItsAnswer) {
    OfficeServer server;
    server.onCall = [](const json::object& req) {
        FixtureResponse res = streamAnswer(
            "data: " + common::stringifyJson(result(req.at("id").as_int64(), {{"content", json::array{}}})) +
            "\n\n");
        res.holdOpen = true;
        return res;
    };
    // With a 60s limit, finishing under 30s shows that reading the answer ended the request, not
    // the timeout.
    OfficeMcp client(server.url(), kToken, 60s);
    common::AbortSignal signal;
    const auto started = std::chrono::steady_clock::now();
    auto called = callTool(client, "x", {}, signal);
    ASSERT_TRUE(called) << called.message();
    EXPECT_EQ(*called, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(OfficeMcp, ARequestThatNeverEndsHitsItsLimit) {
    OfficeServer server;
    // hang means tools/call never gets a response, so only the 500ms limit can end it. The message
    // "timed out" shows which path ended it.
    server.onCall = [](const json::object&) { return FixtureResponse{.hang = true}; };
    OfficeMcp client(server.url(), kToken, 500ms);
    common::AbortSignal signal;
    auto called = callTool(client, "x", {}, signal);
    ASSERT_FALSE(called);
    EXPECT_EQ(called.message(), "timed out");
}

// Polls every 10ms on the caller's io_context until the fixture has recorded `count` requests,
// then aborts. The 60s deadline makes it abort even if no request ever arrives, so the test cannot
// wait forever.
asio::awaitable<void> abortOnceRequested(const testing::HttpFixture* fixture, size_t count,
                                         common::AbortController* controller) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (fixture->requests().size() < count && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(10ms);
        co_await timer.async_wait(asio::use_awaitable);
    }
    controller->abort();
}

TEST(OfficeMcp, TheAbortSignalEndsARequestAtOnce) {
    OfficeServer server;
    // Only tools/call hangs. Initialize still gets its normal answer, so the abort may land
    // anywhere after the first POST is recorded.
    server.onCall = [](const json::object&) { return FixtureResponse{.hang = true}; };
    OfficeMcp client(server.url(), kToken);
    common::AbortController controller;
    common::AbortSignal signal = controller.signal();
    asio::io_context io;
    std::optional<common::Result<std::string>> out;
    const auto started = std::chrono::steady_clock::now();
    // Spawned before runUntilIdle so the poller and the call share one io_context. With a count of
    // 1, the abort fires as soon as the handshake's first POST reaches the server.
    asio::co_spawn(io, abortOnceRequested(&server.fixture, 1, &controller), asio::detached);
    testing::runUntilIdle(io, [&] { return into(&out, client.call("x", {}, signal)); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // `out` must hold a value and that value must be a failure. The message below identifies an
    // abort rather than a timeout or a transport error.
    ASSERT_TRUE(out && !*out);
    EXPECT_EQ(out->message(), "ruze MCP isteği iptal edildi");
    // An aborted signal stops later requests before they are sent.
    auto again = callTool(client, "x", {}, signal);
    ASSERT_FALSE(again);
    // Still one request: neither the rest of the handshake nor the second call sent anything once
    // the signal was aborted.
    EXPECT_EQ(server.fixture.requests().size(), 1u);
}

// A refused listing reports the HTTP status. An unreachable server reports the connection error.
TEST(OfficeMcp, AFailedListingSaysWhy) {
    testing::HttpFixture refusing(
        [](const FixtureRequest&) { return FixtureResponse{.status = 401, .body = "{}"}; });
    OfficeMcp client(refusing.origin() + "/mcp", "yanlış");
    common::AbortSignal signal;
    auto tools = listTools(client, signal);
    ASSERT_FALSE(tools);
    EXPECT_EQ(tools.message(), "ruze MCP 401");

    // Nothing is expected to listen on port 1 of the loopback address. Only the word "connect" is
    // required, so the exact wording of the transport error may vary.
    OfficeMcp nowhere("http://127.0.0.1:1/mcp", kToken);
    tools = listTools(nowhere, signal);
    ASSERT_FALSE(tools);
    EXPECT_NE(tools.message().find("connect"), std::string::npos) << tools.message();
}

}  // namespace
}  // namespace velkarin::node::harness

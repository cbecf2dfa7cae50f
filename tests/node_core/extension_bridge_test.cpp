// The extension bridge over real loopback sockets: the HTTP API with its token, cross-origin and
// body rules, the WebSocket with a stand-in extension, calls, and closing.
#include <gtest/gtest.h>

#include "background_process.hpp"
#include "bridge_test_support.hpp"
#include "bridges/extension_bridge.hpp"
#include "extension_stand_in.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

using testing::ExtensionStandIn;
using testing::LoopThread;
using testing::RawAnswer;
using testing::rawExchange;
using testing::rawRequest;

// Every fixture bridge gets this token, but start() pads it with spaces first, so each test also
// relies on the bridge trimming it back to exactly these characters.
constexpr const char* kToken = "test-token-0123456789";

// Each test owns a LoopThread and one bridge started on its executor. Bridge state is read and
// changed only through loop.call, loop.run or loop.spawn, so that work runs on the loop thread.
class ExtensionBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }
    // Closing goes through loop.call like every other bridge operation, so it runs on the loop
    // thread and not on the test thread.
    void TearDown() override {
        if (bridge)
            loop.call([b = bridge] {
                b->close();
                return 0;
            });
    }

    // Closes any bridge already running before starting a new one, so a test can restart with its
    // own options. SilenceEndsAtTheTimeLimit does this with a 300 ms call timeout. Options are
    // taken by value, so overwriting the token does not touch the caller's copy.
    void start(ExtensionBridgeOptions options) {
        if (bridge)
            loop.call([b = bridge] {
                b->close();
                return 0;
            });
        // Surrounding spaces make AddressesAndToken prove that the stored token is trimmed:
        // token() must equal kToken with no spaces.
        options.token = std::string("  ") + kToken + " ";
        // The lambda captures options by reference. This is only valid because loop.call hands
        // back the start result, so it has finished with options before start() goes on.
        auto started = loop.call([&] { return startExtensionBridge(loop.io.get_executor(), options); });
        ASSERT_TRUE(started) << started.message();
        bridge = *started;
    }

    // Sends the bytes as given to the bridge's loopback port and drives the exchange on the loop
    // until the answer is parsed. Malformed and oversized requests can therefore be written by
    // hand.
    RawAnswer exchange(const std::string& raw) { return loop.run(rawExchange(bridge->port(), raw)); }
    // get sends no token unless the caller puts one in the target or the headers. This lets the
    // token rules be tested one by one.
    RawAnswer get(const std::string& target, const std::string& headers = "") {
        return exchange(rawRequest("GET", target, "", headers));
    }
    // post always adds the token header, so body tests get past the token check and reach the body
    // rules.
    RawAnswer post(const std::string& target, const std::string& body) {
        return exchange(
            rawRequest("POST", target, body, std::string("x-velkarin-bridge-token: ") + kToken + "\r\n"));
    }
    static json::object body(const RawAnswer& answer) { return json::parse(answer.body()).as_object(); }

    // By default the connection uses an extension origin and the correct token, the one
    // combination the upgrade table shows as accepted.
    std::unique_ptr<ExtensionStandIn> extension(ExtensionStandIn::Handler handler,
                                                std::string origin = "chrome-extension://standin",
                                                std::string token = kToken) {
        return std::make_unique<ExtensionStandIn>(bridge->port(), "/v1/ws?token=" + token, std::move(handler),
                                                  std::move(origin));
    }
    // Polls isExtensionConnected on the loop thread for up to ten seconds. Tests call it after
    // waitOpen, so no call is made before the bridge itself counts the socket as connected.
    void waitConnected() {
        ASSERT_TRUE(testing::BackgroundProcess::waitUntil(
            [&] { return loop.call([b = bridge] { return b->isExtensionConnected(); }); },
            std::chrono::seconds(10)));
    }
    // The bridge pointer is passed as a parameter to a lambda that is called at once.
    // browserRead's operation is then driven on the loop by loop.run, and its result is either the
    // extension's JSON data or an error message.
    common::Result<json::value> read() {
        return loop.run([](std::shared_ptr<ExtensionBridge> b) { return b->browserRead(); }(bridge));
    }

    // Declared before bridge, so the bridge is destroyed before the loop that served it.
    LoopThread loop;
    std::shared_ptr<ExtensionBridge> bridge;
};

TEST_F(ExtensionBridgeTest, AddressesAndToken) {
    EXPECT_EQ(bridge->token(), kToken);  // trimmed
    EXPECT_EQ(bridge->url(), "http://127.0.0.1:" + std::to_string(bridge->port()));
    EXPECT_EQ(bridge->wsUrl(), "ws" + bridge->url().substr(4) + "/v1/ws");
    ExtensionBridgeOptions defaults;
    EXPECT_EQ(defaults.callTimeout, std::chrono::milliseconds(15000));

    // With no token in the options the bridge makes its own: 48 characters, all lowercase hex
    // digits.
    auto fresh = startExtensionBridge(loop.io.get_executor(), {});
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)->token().size(), 48u);
    EXPECT_EQ((*fresh)->token().find_first_not_of("0123456789abcdef"), std::string::npos);
    // A taken port fails the start; a host off the loopback is refused.
    auto taken = startExtensionBridge(loop.io.get_executor(), {.port = (*fresh)->port()});
    // A second bridge on a port that is already bound fails to start instead of sharing the port.
    EXPECT_FALSE(taken);
    // The fresh bridge is closed before the host checks so its port is free again.
    loop.call([b = *fresh] {
        b->close();
        return 0;
    });
    // Binding to all interfaces is refused before any socket is opened, and the error text names
    // the rejected host.
    auto outside = startExtensionBridge(loop.io.get_executor(), {.host = "0.0.0.0"});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.message(), "eklenti köprüsü yalnız yerel loopback adresini dinleyebilir: 0.0.0.0");
    auto v6 = startExtensionBridge(loop.io.get_executor(), {.host = "::1"});
    if (v6) {  // hosts without IPv6 cannot listen on ::1
        // An IPv6 host is written in brackets in the URL, so the port separator stays unambiguous.
        EXPECT_TRUE((*v6)->url().starts_with("http://[::1]:")) << (*v6)->url();
        loop.call([b = *v6] {
            b->close();
            return 0;
        });
    }
}

// Every row requests the same route with the token in a different place. A query token must match
// exactly: one extra character, one changed last character or an empty value all give 401.
TEST_F(ExtensionBridgeTest, TokenIsCheckedOnEveryRequestButOptions) {
    struct Case {
        std::string target, headers;
        unsigned status;
    };
    const std::string t = kToken;
    // The header rows show the rules. The Bearer scheme is matched without regard to case and
    // spaces around the token are trimmed. A Basic authorization is not used, so the custom header
    // decides. A wrong Bearer token still fails even when the custom header is right.
    const std::vector<Case> cases{
        {"/v1/health?token=" + t, "", 200},
        {"/v1/health", "", 401},
        {"/v1/health?token=" + t + "x", "", 401},
        {"/v1/health?token=" + t.substr(0, t.size() - 1) + "X", "", 401},
        {"/v1/health?token=", "", 401},
        {"/v1/health", "authorization: BeArEr   " + t + "  \r\n", 200},
        {"/v1/health", "authorization: Basic " + t + "\r\nx-velkarin-bridge-token: " + t + "\r\n", 200},
        {"/v1/health", "authorization: Bearer wrong\r\nx-velkarin-bridge-token: " + t + "\r\n", 401},
        {"/v1/health", "x-velkarin-bridge-token:  " + t + " \r\n", 200},
        {"/v1/nothing", "", 401},  // no route is reached without the token
        {"/v1/nothing?token=" + t, "", 404},
    };
    for (const auto& c : cases) {
        auto answer = get(c.target, c.headers);
        EXPECT_EQ(answer.result_int(), c.status) << c.target << " " << c.headers << " → " << answer.body();
        // Every answer carries the JSON content type, refusals and unknown routes included.
        EXPECT_EQ(answer[http::field::content_type], "application/json; charset=utf-8");
        if (c.status == 401) {
            EXPECT_EQ(answer.body(), R"({"ok":false,"error":"yetkisiz köprü isteği"})");
        }
        if (c.status == 404) {
            EXPECT_EQ(answer.body(), R"({"ok":false,"error":"bilinmeyen uç"})");
        }
    }
    // A freshly started bridge reports no extension, no slots and no cookies. Comparing serialized
    // text also fixes the key order.
    auto health = body(get("/v1/health?token=" + t));
    EXPECT_EQ(
        common::stringifyJson(health),
        R"({"ok":true,"bridgeVersion":1,"connected":false,"slots":[],"cookieCount":0,"cookieDomains":[]})");
}

// The preflight carries no token yet gets 204 with an empty body. The request's extension origin
// is echoed and Vary: Origin is set, so caches keep answers for different origins apart.
TEST_F(ExtensionBridgeTest, CrossOriginRules) {
    auto preflight =
        exchange(rawRequest("OPTIONS", "/v1/cookies/import", "", "origin: chrome-extension://abc\r\n"));
    EXPECT_EQ(preflight.result_int(), 204);
    EXPECT_TRUE(preflight.body().empty());
    EXPECT_EQ(preflight[http::field::access_control_allow_origin], "chrome-extension://abc");
    EXPECT_EQ(preflight[http::field::vary], "Origin");
    EXPECT_EQ(preflight[http::field::access_control_allow_headers],
              "Authorization, Content-Type, X-Velkarin-Bridge-Token");
    EXPECT_EQ(preflight[http::field::access_control_allow_methods], "GET, POST, DELETE, OPTIONS");

    // For an extension origin the origin is echoed even on a 401, so the extension's script can
    // read the refusal.
    auto fromExtension = get("/v1/health", "origin: moz-extension://x\r\n");
    EXPECT_EQ(fromExtension.result_int(), 401);
    EXPECT_EQ(fromExtension[http::field::access_control_allow_origin], "moz-extension://x");
    // A web page origin with a valid token is still served, but without an allow-origin header, so
    // a browser will not hand the answer to that page.
    auto fromPage = get(std::string("/v1/health?token=") + kToken, "origin: https://evil.example\r\n");
    EXPECT_EQ(fromPage.result_int(), 200);
    EXPECT_EQ(fromPage.count(http::field::access_control_allow_origin), 0u);
}

// Every row must give 400 with its exact error body. An empty body is not a JSON error: it is
// treated like an empty object and fails on missing fields. Whitespace-only strings, and a domain
// list holding only blank or non-string entries, also count as missing.
TEST_F(ExtensionBridgeTest, BodiesAndTheirFailures) {
    struct Case {
        std::string target, body, answer;
    };
    const std::vector<Case> cases{
        {"/v1/slots/register", "{nope", R"({"ok":false,"error":"geçersiz JSON gövdesi"})"},
        {"/v1/slots/register", "[1,2]", R"({"ok":false,"error":"JSON nesnesi bekleniyordu"})"},
        {"/v1/slots/register", "", R"({"ok":false,"error":"id ve dir zorunludur"})"},
        {"/v1/slots/register", R"({"id":"  ","dir":"/x"})", R"({"ok":false,"error":"id ve dir zorunludur"})"},
        {"/v1/cookies/import", R"({"raw":"  ","allowedDomains":["a.test"]})",
         R"({"ok":false,"error":"raw ve allowedDomains zorunludur"})"},
        {"/v1/cookies/import", R"({"raw":"x","allowedDomains":[" ",3]})",
         R"({"ok":false,"error":"raw ve allowedDomains zorunludur"})"},
    };
    for (const auto& c : cases) {
        auto answer = post(c.target, c.body);
        EXPECT_EQ(answer.result_int(), 400) << c.body;
        EXPECT_EQ(answer.body(), c.answer) << c.body;
    }
    // Cookie text that looks like JSON but is not: 400 with the reader's wording.
    auto broken =
        post("/v1/cookies/import", R"({"raw":"[{\"value\":\"secretvalue\"","allowedDomains":["a.test"]})");
    EXPECT_EQ(broken.result_int(), 400);
    EXPECT_EQ(broken.body().find("secretvalue"), std::string::npos) << broken.body();
}

// 524289 is one byte over 512 × 1024 = 524288, the size named in the error text. The refusal
// applies to a declared length, to a plain body and to a chunked body.
TEST_F(ExtensionBridgeTest, BodiesOverTheLimit) {
    const std::string auth = std::string("x-velkarin-bridge-token: ") + kToken + "\r\n";
    const std::string tooLarge = R"({"ok":false,"error":"köprü istek gövdesi 512 KB sınırını aşıyor"})";
    const std::string big(kBridgeMaxBodyBytes + 1, ' ');

    // Only the headers are sent, so the 400 shows the declared length alone is judged, before any
    // body bytes arrive.
    auto declared = exchange("POST /v1/cookies/import HTTP/1.1\r\nhost: x\r\n" + auth +
                             "content-length: 524289\r\n\r\n");  // the body is never sent
    EXPECT_EQ(declared.result_int(), 400);
    EXPECT_EQ(declared.body(), tooLarge);
    EXPECT_EQ(post("/v1/cookies/import", big).body(), tooLarge);

    std::string chunked =
        "POST /v1/cookies/import HTTP/1.1\r\nhost: x\r\n" + auth + "transfer-encoding: chunked\r\n\r\n";
    // Nine chunks of hex 10000 = 65536 bytes each make 589824 bytes. That is over the limit in
    // total, though each single chunk is well under it, so decoded chunks are counted together.
    for (int i = 0; i < 9; ++i) chunked += "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    chunked += "0\r\n\r\n";
    auto overChunks = exchange(chunked);
    EXPECT_EQ(overChunks.result_int(), 400);
    EXPECT_EQ(overChunks.body(), tooLarge);

    // Exactly the limit is read (and then judged on its content).
    std::string atLimit = R"({"id":"a","dir":"/nonexistent"})";
    // Spaces pad the JSON to exactly the limit. It is read in full and fails only because the
    // folder does not exist, not because of its size.
    atLimit.append(kBridgeMaxBodyBytes - atLimit.size(), ' ');
    auto limit = post("/v1/slots/register", atLimit);
    EXPECT_EQ(limit.result_int(), 400);
    EXPECT_NE(limit.body(), tooLarge);

    // A declared length shorter than the body: only that much is the body.
    auto lying = exchange("POST /v1/cookies/import HTTP/1.1\r\nhost: x\r\n" + auth +
                          "content-length: 2\r\n\r\n" + R"({"raw":"x","allowedDomains":["a"]})");
    EXPECT_EQ(lying.result_int(), 400);
    EXPECT_EQ(lying.body(), R"({"ok":false,"error":"geçersiz JSON gövdesi"})");
    // No length at all: an empty body.
    auto none =
        exchange("POST /v1/cookies/import HTTP/1.1\r\nhost: x\r\n" + auth + "connection: close\r\n\r\n");
    EXPECT_EQ(none.body(), R"({"ok":false,"error":"raw ve allowedDomains zorunludur"})");
}

// One manifest asks for a blocked permission. The other two register in order, and their folders
// must then appear joined in the browser flags.
TEST_F(ExtensionBridgeTest, SlotsAndCookiesThroughTheApi) {
    testing::TempDir dir;
    dir.write("one/manifest.json", R"({"manifest_version":3,"name":"Bir"})");
    dir.write("two/manifest.json", R"({"manifest_version":2,"version":"2.0"})");
    dir.write("bad/manifest.json", R"({"manifest_version":3,"permissions":["debugger"]})");
    auto reg = [&](const std::string& id, const std::string& sub) {
        return post("/v1/slots/register",
                    common::stringifyJson(json::object{{"id", id}, {"dir", (dir / sub).string()}}));
    };
    auto bad = reg("bad", "bad");
    EXPECT_EQ(bad.result_int(), 400);
    EXPECT_EQ(body(bad).at("error"), "Eklenti izni engellendi (bad): debugger");
    EXPECT_EQ(reg("one", "one").result_int(), 200);
    auto second = body(reg("two", "two"));
    EXPECT_EQ(second.at("slot").at("version"), "2.0");
    // The folders are joined with commas in registration order, and the same list feeds both
    // flags.
    const std::string folders = (dir / "one").string() + "," + (dir / "two").string();
    EXPECT_EQ(second.at("chromiumArgs"),
              json::parse(R"([")" + std::string("--disable-extensions-except=") + folders +
                          R"(","--load-extension=)" + folders + R"("])"));
    EXPECT_EQ(body(get(std::string("/v1/slots?token=") + kToken)).at("slots").as_array().size(), 2u);
    // A folder that does not exist is refused at registration, like a bad manifest.
    auto missing = reg("gone", "nowhere");
    EXPECT_EQ(missing.result_int(), 400);

    const std::string netscape =
        "#HttpOnly_.app.example.com\tTRUE\t/\tTRUE\t0\tsid\tsupersecret\nevil.org\tFALSE\t/"
        "\tFALSE\t0\tt\tv\n";
    auto imported = post(
        "/v1/cookies/import",
        common::stringifyJson(json::object{{"raw", netscape}, {"allowedDomains", {"example.com", " "}}}));
    ASSERT_EQ(imported.result_int(), 200) << imported.body();
    EXPECT_EQ(imported.body().find("supersecret"), std::string::npos) << imported.body();
    auto result = body(imported);
    EXPECT_EQ(result.at("importedCount"), 1);
    EXPECT_EQ(result.at("rejectedCount"), 1);
    EXPECT_EQ(result.at("rejected").at(0).at("line"), 2);
    // The redacted value keeps the first two and last two characters: "supersecret" becomes "su" +
    // "***" + "et".
    EXPECT_EQ(result.at("redactedPreview").at(0).at("redactedValue"), "su***et");
    EXPECT_EQ(result.at("redactedPreview").at(0).at("httpOnly"), true);

    auto summary = get(std::string("/v1/cookies/summary?token=") + kToken);
    // The summary is redacted too; the full value never appears in any HTTP answer.
    EXPECT_EQ(summary.body().find("supersecret"), std::string::npos);
    EXPECT_EQ(body(summary).at("cookies").as_array().size(), 1u);
    auto health = body(get(std::string("/v1/health?token=") + kToken));
    EXPECT_EQ(health.at("cookieCount"), 1);
    // The health domain list drops the leading dot from ".app.example.com".
    EXPECT_EQ(health.at("cookieDomains"), json::parse(R"(["app.example.com"])"));
    // Only this in-process call, run on the loop thread, returns full cookie values, here for a
    // site whose host matches the stored domain.
    auto forSites =
        loop.call([b = bridge] { return b->getIsolatedCookiesForSites({"https://app.example.com"}); });
    ASSERT_EQ(forSites.size(), 1u);
    EXPECT_EQ(forSites[0].value, "supersecret");

    // DELETE clears the cookie store, and health shows the count back at zero.
    EXPECT_EQ(exchange(rawRequest("DELETE", std::string("/v1/cookies?token=") + kToken)).body(),
              R"({"ok":true})");
    EXPECT_EQ(body(get(std::string("/v1/health?token=") + kToken)).at("cookieCount"), 0);
}

// A page origin is refused even with the right token. So are a wrong, lengthened or missing token
// and a wrong path. No origin at all, or an extension origin, is accepted.
TEST_F(ExtensionBridgeTest, UpgradesNeedTokenPathAndAnExtensionOrigin) {
    struct Case {
        std::string target, origin;
        bool accepted;
    };
    const std::string t = kToken;
    const std::vector<Case> cases{
        {"/v1/ws?token=" + t, "https://evil.example", false},
        {"/v1/ws?token=wrong", "chrome-extension://a", false},
        {"/v1/ws?token=" + t + "0", "", false},
        {"/v1/ws", "", false},
        {"/v1/other?token=" + t, "", false},
        {"/v1/ws?token=" + t, "", true},
        {"/v1/ws?token=" + t, "moz-extension://b", true},
    };
    for (const auto& c : cases) {
        ExtensionStandIn ext(
            bridge->port(), c.target, [](const json::object&) { return std::nullopt; }, c.origin);
        EXPECT_EQ(ext.waitOpen(), c.accepted) << c.target << " " << c.origin;
        if (!c.accepted) {
            EXPECT_EQ(ext.refusedStatus(), 401u) << c.target;
        }
    }
    // The refusal is the bare status line and nothing else.
    auto raw = exchange(
        "GET /v1/ws HTTP/1.1\r\nhost: x\r\nconnection: upgrade\r\nupgrade: websocket\r\n"
        "sec-websocket-version: 13\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(raw.result_int(), 401);
    EXPECT_EQ(raw[http::field::connection], "close");
    EXPECT_TRUE(raw.body().empty());
}

// The handler replies according to the request's params. A fail parameter returns that text as the
// error. A bare error has no text. Silent sends nothing. Anything else gets a reply with an id the
// bridge does not know.
TEST_F(ExtensionBridgeTest, CallsAreMatchedByIdAndAnswered) {
    auto first = extension([](const json::object& req) -> std::optional<json::value> {
        const auto& params = req.contains("params") ? req.at("params").as_object() : json::object{};
        if (req.at("method") == "browser_read")
            return ExtensionStandIn::answer(req, json::parse(R"({"url":"https://a.test","elements":[]})"));
        if (params.contains("fail"))
            return json::object{
                {"type", "res"}, {"id", req.at("id")}, {"ok", false}, {"error", params.at("fail")}};
        if (params.contains("bare"))
            return json::object{{"type", "res"}, {"id", req.at("id")}, {"ok", false}};
        if (params.contains("silent")) return std::nullopt;
        // Noise first: an unknown id and a text that is not JSON are ignored.
        return json::object{{"type", "res"}, {"id", "unknown"}, {"ok", true}, {"data", 1}};
    });
    ASSERT_TRUE(first->waitOpen());
    waitConnected();

    auto snapshot = read();
    ASSERT_TRUE(snapshot) << snapshot.message();
    EXPECT_EQ(snapshot->at("url"), "https://a.test");
    // The first request the extension saw is browser_read: type "req", a 36-character id and no
    // params key at all.
    const auto request = first->received().front();
    EXPECT_EQ(request.at("type"), "req");
    EXPECT_EQ(request.at("id").as_string().size(), 36u);
    EXPECT_FALSE(request.contains("params"));

    // Same calling pattern as read, with the params moved into the lambda's parameter.
    auto act = [&](json::object params) {
        return loop.run([](std::shared_ptr<ExtensionBridge> b, json::object p) {
            return b->browserAct(std::move(p));
        }(bridge, std::move(params)));
    };
    auto failed = act({{"type", "click"}, {"fail", "öğe yok"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "öğe yok");
    // The params are forwarded to the extension as the caller gave them.
    EXPECT_EQ(first->received().back().at("params").at("type"), "click");
    auto bare = act({{"bare", true}});
    ASSERT_FALSE(bare);
    // A failed reply with no error text gets the bridge's own fixed message instead of an empty
    // one.
    EXPECT_EQ(bare.message(), "tarayıcı eklentisi hatası");

    // A message that is not JSON is ignored and does not close the socket. The ping after it is
    // still answered with a pong, which waitReceived awaits as one message more than already seen.
    first->send("not json");
    first->send(R"({"type":"ping"})");
    ASSERT_TRUE(first->waitReceived(first->received().size() + 1));
    EXPECT_EQ(first->received().back().at("type"), "pong");
}

// Every reply's id gets an "x" prefix, so none matches a pending call. The read therefore ends
// only at the 300 ms timeout, with a message naming the method.
TEST_F(ExtensionBridgeTest, SilenceEndsAtTheTimeLimit) {
    start({.callTimeout = std::chrono::milliseconds(300)});
    auto ext = extension([](const json::object& req) -> std::optional<json::value> {
        return json::object{
            {"type", "res"}, {"id", "x" + std::string(req.at("id").as_string())}, {"ok", true}};
    });
    ASSERT_TRUE(ext->waitOpen());
    waitConnected();
    const auto began = std::chrono::steady_clock::now();
    auto silent = read();
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.message(), "tarayıcı eklentisi yanıt vermedi (browser_read)");
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(300));
}

// With no extension connected the call fails at once instead of waiting out the call timeout.
TEST_F(ExtensionBridgeTest, NoExtensionFailsAtOnce) {
    auto missing = read();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "tarayıcı eklentisi düğüme bağlı değil");
}

// A second connection, here with no origin, replaces the first. The first is closed with the
// normal close code 1000 and a reason, and later calls go to the second.
TEST_F(ExtensionBridgeTest, ANewExtensionReplacesTheOld) {
    auto answering = [](const json::object& req) -> std::optional<json::value> {
        return ExtensionStandIn::answer(req, "ikinci");
    };
    auto first = extension([](const json::object&) { return std::nullopt; });
    ASSERT_TRUE(first->waitOpen());
    waitConnected();
    auto second = extension(answering, "");
    ASSERT_TRUE(second->waitOpen());
    EXPECT_EQ(first->waitClosed(), 1000);
    EXPECT_EQ(first->closeReason(), "yeni eklenti bağlantısı açıldı");
    waitConnected();
    auto answer = read();
    ASSERT_TRUE(answer) << answer.message();
    EXPECT_EQ(*answer, "ikinci");
    // Dropping the second connection must make the bridge report no extension within ten seconds.
    second.reset();
    ASSERT_TRUE(testing::BackgroundProcess::waitUntil(
        [&] { return !loop.call([b = bridge] { return b->isExtensionConnected(); }); },
        std::chrono::seconds(10)));
}

// waitReceived(1) ensures the read request reached the extension before close, so close has a call
// that is still waiting, and it fails that call with its own message.
TEST_F(ExtensionBridgeTest, CloseFailsWaitingCallsAndStopsServing) {
    auto ext = extension([](const json::object&) { return std::nullopt; });
    ASSERT_TRUE(ext->waitOpen());
    waitConnected();
    auto pending = loop.spawn([](std::shared_ptr<ExtensionBridge> b) { return b->browserRead(); }(bridge));
    ASSERT_TRUE(ext->waitReceived(1));
    loop.call([b = bridge] {
        b->close();
        return 0;
    });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto outcome = std::move(*pending.get());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.message(), "eklenti köprüsü kapandı");
    EXPECT_TRUE(ext->waitClosed().has_value());
    // After close nothing listens on the port, so the raw exchange gets no HTTP answer and the
    // status reads 0.
    EXPECT_EQ(get(std::string("/v1/health?token=") + kToken).result_int(), 0u);  // nobody listens
    // After close a new read fails as "not connected", not as a closed bridge.
    EXPECT_EQ(read().message(), "tarayıcı eklentisi düğüme bağlı değil");
}

}  // namespace
}  // namespace velkarin::node_core

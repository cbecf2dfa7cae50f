// The bridge over real sockets on 127.0.0.1, with recording tools: authorisation, routes, limits,
// time limits and byte-exact answers.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "cu_support.hpp"

namespace velkarin::desktop {
namespace {

using testing::BridgeFixture;
using testing::RawAnswer;
using testing::talk;

// Builds a complete GET head. Each extra header must end in CRLF, and the final CRLF closes the
// head.
std::string get(const std::string& path, const std::string& headers) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// This POST sends no Host header. Content-Length is the body's byte size, so an empty body
// declares 0.
std::string post(const std::string& path, const std::string& headers, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Requires a byte-exact head: the status line, the JSON content type, the body length in bytes and
// Connection: close, in this order. It also requires that the server closed the socket after
// answering.
void expect_answer(const RawAnswer& a, unsigned status, const std::string& reason, const std::string& body) {
    EXPECT_TRUE(a.closed);
    EXPECT_EQ(a.head(), "HTTP/1.1 " + std::to_string(status) + " " + reason +
                            "\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.body(), body);
}

// Two bridges running at once must differ in both port and token.
TEST(BridgeServer, StartsOnLoopbackWithAFreshToken) {
    BridgeFixture one, two;
    EXPECT_TRUE(one.info.url.starts_with("http://127.0.0.1:"));
    // The token is 64 lower-case hex characters.
    ASSERT_EQ(one.info.token.size(), 64u);
    EXPECT_EQ(one.info.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(one.info.token, two.info.token);
    EXPECT_NE(one.port, two.port);
}

TEST(BridgeServer, HealthNeedsTheToken) {
    BridgeFixture f;
    expect_answer(talk(f.port, get("/health", "")), 401, "Unauthorized",
                  R"({"ok":false,"error":"yetkisiz"})");
    expect_answer(talk(f.port, get("/health", f.auth())), 200, "OK",
                  R"({"ok":true,"service":"velkarin-desktop"})");
    // A lower-case header name and scheme word are accepted, and spaces after the token are
    // ignored. The all-capitals scheme in RefusedTokens is still refused.
    expect_answer(talk(f.port, get("/health", "authorization: bearer " + f.info.token + "   \r\n")), 200,
                  "OK", R"({"ok":true,"service":"velkarin-desktop"})");
}

TEST(BridgeServer, RefusedTokens) {
    BridgeFixture f;
    std::string near_miss = f.info.token;
    // Changing only the last hex digit gives a token of the right length that differs in one
    // character.
    near_miss.back() = near_miss.back() == '0' ? '1' : '0';
    const std::string refused[] = {
        "Authorization: BEARER " + f.info.token + "\r\n",
        "Authorization: Bearer " + near_miss + "\r\n",
        "Authorization: Bearer " + f.info.token.substr(0, 63) + "\r\n",
        "Authorization: " + f.info.token + "\r\n",
        "Authorization: Bearer\r\n",
        // Two headers: only the last counts.
        f.auth() + "Authorization: Bearer wrong\r\n",
    };
    for (const auto& headers : refused) {
        const auto a = talk(f.port, get("/health", headers));
        EXPECT_EQ(a.status(), 401u) << headers;
        EXPECT_EQ(a.body(), R"({"ok":false,"error":"yetkisiz"})");
    }
    // With the valid header last, the earlier wrong one is ignored.
    EXPECT_EQ(talk(f.port, get("/health", "Authorization: Bearer wrong\r\n" + f.auth())).status(), 200u);
    // None of these requests, accepted or refused, reaches the desktop backend.
    EXPECT_TRUE(f.backend->calls().empty());
}

TEST(BridgeServer, UnknownRoutes) {
    BridgeFixture f;
    const std::string body = R"({"error":"Bilinmeyen köprü yolu","ok":false})";
    // Routes match exactly: method, letter case, a trailing slash and any query string all count.
    // A lower-case method is also unknown. The 404 reason phrase is Error, and the body puts error
    // before ok.
    for (const auto& request : {get("/screenshot", f.auth()), post("/health", f.auth(), ""),
                                get("/health?x=1", f.auth()), get("/health/", f.auth()),
                                post("/desktop_act/", f.auth(), "{}"), post("/open_url?u=1", f.auth(), "{}"),
                                get("/HEALTH", f.auth()), "get /health HTTP/1.1\r\n" + f.auth() + "\r\n"})
        expect_answer(talk(f.port, request), 404, "Error", body);
    // The Turkish letters count in bytes.
    EXPECT_NE(talk(f.port, get("/x", f.auth())).head().find("Content-Length: 46\r\n"), std::string::npos);
}

TEST(BridgeServer, DesktopActClick) {
    BridgeFixture f;
    // A click reaches the backend once and is drawn by the overlay in five steps.
    expect_answer(
        talk(f.port, post("/desktop_act", f.auth(), R"({"type":"click","x":10,"y":20,"agentId":"ayse"})")),
        200, "OK", R"({"ok":true,"action":"click","x":10,"y":20})");
    EXPECT_EQ(f.backend->calls(), std::vector<std::string>{"click 10 20"});
    const auto steps = f.overlay->steps();
    ASSERT_EQ(steps.size(), 5u);
    // The move goes to 24 34, which is 14 pixels right of and below the click at 10 20.
    EXPECT_EQ(steps[2], "move 24 34");
    // The last step sends the action with a null label and visible set to true.
    EXPECT_EQ(steps[4],
              R"(send {"x":10,"y":20,"action":"click","label":null,"agentId":"ayse","visible":true})");
}

TEST(BridgeServer, DesktopActFailures) {
    BridgeFixture f;
    // No content-length: the body is empty and does not read.
    const auto empty = talk(f.port, "POST /desktop_act HTTP/1.1\r\n" + f.auth() + "\r\n{\"type\":\"move\"}");
    EXPECT_EQ(empty.status(), 400u);
    EXPECT_EQ(empty.reason(), "Error");
    EXPECT_TRUE(empty.body().starts_with(R"({"error":"Geçersiz /desktop_act gövdesi: )")) << empty.body();
    // Each body fails parsing. The cases are a fractional or string coordinate, a duplicate key,
    // both type and action_type, trailing text, a non-object, a missing type, and an x one past
    // the signed 32-bit range.
    for (const auto& body :
         {R"({"type":"click","x":10.5,"y":1})", R"({"type":"click","x":"10","y":1})",
          R"({"type":"click","x":1,"x":2,"y":1})", R"({"type":"move","action_type":"move"})",
          R"({"type":"move"} x)", R"([1])", R"({"x":1})", R"({"type":"click","x":2147483648,"y":1})"}) {
        const auto a = talk(f.port, post("/desktop_act", f.auth(), body));
        EXPECT_EQ(a.status(), 400u) << body;
        EXPECT_EQ(a.reason(), "Error") << body;
        EXPECT_TRUE(a.body().starts_with(R"({"error":"Geçersiz /desktop_act gövdesi: )")) << a.body();
    }
    // A body that does not parse gets the reason Error, while a parsed value that is refused gets
    // Bad Request. The message gives 16384 as the largest coordinate allowed.
    expect_answer(talk(f.port, post("/desktop_act", f.auth(), R"({"type":"click","x":16385,"y":1})")), 400,
                  "Bad Request", R"({"error":"Koordinat sınır dışı (0..=16384): 16385","ok":false})");
    expect_answer(talk(f.port, post("/desktop_act", f.auth(), R"({"type":"wait"})")), 400, "Bad Request",
                  R"({"error":"Desteklenmeyen masaüstü eylemi: wait","ok":false})");
    // Once refuse_with is set, the backend fails with this message, and the bridge relays it as a
    // 400. The failed call is still recorded.
    f.backend->refuse_with("X11 tıklaması gönderilemedi (xdotool gerekli)");
    expect_answer(talk(f.port, post("/desktop_act", f.auth(), R"({"type":"click","x":1,"y":1})")), 400,
                  "Bad Request", R"x({"error":"X11 tıklaması gönderilemedi (xdotool gerekli)","ok":false})x");
    // Only the click that reached the backend is recorded; every refused body stopped before it.
    EXPECT_EQ(f.backend->calls(), std::vector<std::string>{"click 1 1"});
}

TEST(BridgeServer, OpenUrl) {
    BridgeFixture f;
    expect_answer(talk(f.port, post("/open_url", f.auth(), R"({"url":"https://example.com/a?b=ç","x":1})")),
                  200, "OK", R"({"ok":true,"opened":"https://example.com/a?b=ç"})");
    const std::string refusal = R"({"error":"Yalnız http:// veya https:// adresleri açılabilir","ok":false})";
    for (const auto& url : {"ftp://example.com", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c",
                            "HTTPS://example.com", "Http://example.com", " https://example.com"})
        expect_answer(talk(f.port, post("/open_url", f.auth(), R"({"url":")" + std::string(url) + "\"}")),
                      400, "Bad Request", refusal);
    // A missing or non-string url, an empty or non-object body and a duplicate url key all fail
    // parsing, with reason Error.
    for (const auto& body : {R"({"link":"https://example.com"})", R"({"url":5})", "", "[]",
                             R"({"url":"https://a","url":"https://b"})"})
        expect_answer(talk(f.port, post("/open_url", f.auth(), body)), 400, "Error",
                      R"({"error":"Geçersiz /open_url gövdesi","ok":false})");
    EXPECT_EQ(f.backend->calls(), std::vector<std::string>{"open https://example.com/a?b=ç"});
}

TEST(BridgeServer, Screenshot) {
    BridgeFixture f;
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x07\x80\0\0\x04\x38", 24);
    // The backend writes these bytes to the capture path. The bridge answers with their base64
    // form and the image's width and height.
    f.backend->capture_writes(png);
    const auto a = talk(f.port, post("/screenshot", f.auth(), "{}"));
    expect_answer(
        a, 200, "OK",
        R"({"mimeType":"image/png","width":1920,"height":1080,"dataBase64":"iVBORw0KGgoAAAANSUhEUgAAB4AAAAQ4"})");
    const auto path = f.backend->last_capture_path();
    ASSERT_TRUE(path);
    EXPECT_FALSE(std::filesystem::exists(*path));
    // Both the capture file and its parent directory are gone once the answer arrives.
    EXPECT_FALSE(std::filesystem::exists(path->parent_path()));
    // The file name carries the process id, which is the test's own because the bridge runs in
    // this process.
    EXPECT_EQ(path->filename(), "velkarin-shot-" + std::to_string(::getpid()) + ".png");

    f.backend->refuse_with("Ekran kaydı izni (Screen Recording) gerekli");
    // A capture failure answers 500, unlike the 400 of refused desktop actions. An empty body is
    // accepted on this route, since the failure comes from the capture step.
    expect_answer(talk(f.port, post("/screenshot", f.auth(), "")), 500, "Internal Server Error",
                  R"({"error":"Ekran kaydı izni (Screen Recording) gerekli","ok":false})");
}

TEST(BridgeServer, BodyLimits) {
    BridgeFixture f;
    // 65537 declared: refused before any body is read, whatever the route.
    for (const std::string path : {"/desktop_act", "/nowhere"}) {
        const auto a =
            talk(f.port, "POST " + path + " HTTP/1.1\r\n" + f.auth() + "Content-Length: 65537\r\n\r\n");
        expect_answer(a, 413, "Payload Too Large", R"({"ok":false,"error":"gövde çok büyük"})");
    }
    // 65536 is allowed: a whole valid body padded with white space.
    std::string body = R"({"type":"scroll"})";
    // The JSON parser must accept trailing white space. A scroll without coordinates answers with
    // null x and y.
    body.resize(65536, ' ');
    expect_answer(talk(f.port, post("/desktop_act", f.auth(), body)), 200, "OK",
                  R"({"ok":true,"action":"scroll","x":null,"y":null})");
}

TEST(BridgeServer, HeaderLimits) {
    BridgeFixture f;
    // A head with no blank line, going past the 16384 byte head limit, answers 431.
    expect_answer(talk(f.port, "GET /health HTTP/1.1\r\n" + std::string(16385, 'h')), 431,
                  "Headers Too Large", R"({"ok":false,"error":"başlık çok büyük"})");
    // Large but complete within the read that crosses the limit: served.
    const std::string start = "GET /health HTTP/1.1\r\n" + f.auth() + "X-Pad: ";
    // The head totals 17388 bytes, which is 1004 past the limit. The first send stops at exactly
    // 16384 bytes without the end of the head, and the rest follows 200 ms later.
    const std::string big = start + std::string(16384 + 1000 - start.size(), 'p') + "\r\n\r\n";
    expect_answer(talk(f.port, {big.substr(0, 16384), big.substr(16384)}, std::chrono::milliseconds(200)),
                  200, "OK", R"({"ok":true,"service":"velkarin-desktop"})");
}

TEST(BridgeServer, SilentAndEarlyClosingClients) {
    BridgeFixture f;
    // The client sends nothing and waits up to 20 s. The server must close without answering, and
    // no sooner than 4.9 s.
    const auto silent =
        talk(f.port, std::vector<std::string>{}, std::chrono::milliseconds(0), std::chrono::seconds(20));
    EXPECT_TRUE(silent.closed);
    EXPECT_EQ(silent.bytes, "");
    EXPECT_GE(silent.took, std::chrono::milliseconds(4900));
    // A head that never ends: dropped the same way.
    const auto half = talk(f.port, "GET /health HTTP/1.1\r\n" + f.auth());
    EXPECT_TRUE(half.closed);
    EXPECT_EQ(half.bytes, "");
}

TEST(BridgeServer, SlowAndLyingBodies) {
    // read_limit is shortened to 600 ms so the slow cases finish quickly.
    BridgeFixture f(BridgeOptions{.read_limit = std::chrono::milliseconds(600)});
    // The body arrives in pieces within the limit: complete.
    const std::string body = R"({"type":"move","x":3,"y":4})";
    const std::string head = "POST /desktop_act HTTP/1.1\r\n" + f.auth() +
                             "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // Three pieces sent 150 ms apart finish well inside the 600 ms limit.
    expect_answer(talk(f.port, {head, body.substr(0, 10), body.substr(10)}, std::chrono::milliseconds(150)),
                  200, "OK", R"({"ok":true,"action":"move","x":3,"y":4})");
    // More declared than sent: after the limit the body is taken as it came.
    const auto lying =
        talk(f.port, "POST /desktop_act HTTP/1.1\r\n" + f.auth() + "Content-Length: 500\r\n\r\n" + body);
    EXPECT_EQ(lying.status(), 200u);
    // 27 of the declared 500 bytes arrive. The server waits out its limit before parsing them, so
    // at least 500 ms pass.
    EXPECT_GE(lying.took, std::chrono::milliseconds(500));
    // Less declared than sent: cut to the declared length.
    const auto cut =
        talk(f.port, "POST /desktop_act HTTP/1.1\r\n" + f.auth() + "Content-Length: 5\r\n\r\n" + body);
    // Only the first 5 bytes are parsed, which fails with reason Error.
    EXPECT_EQ(cut.status(), 400u);
    EXPECT_EQ(cut.reason(), "Error");
}

// A long run of bad and vanishing clients must not leave the server unable to answer a valid
// request afterwards.
TEST(BridgeServer, KeepsServingAfterManyBadConnections) {
    BridgeFixture f(BridgeOptions{.read_limit = std::chrono::milliseconds(300)});
    const std::string bad[] = {
        get("/health", ""),
        "\r\n\r\n",
        "GARBAGE\r\n\r\n",
        "POST /desktop_act HTTP/1.1\r\n" + f.auth() + "Content-Length: 99999\r\n\r\n",
        std::string(20000, 'x'),
        post("/desktop_act", f.auth(), "{\"type\":"),
        post("/desktop_act", f.auth(), "{\"type\":\"click\",\"x\":-1,\"y\":1}"),
        post("/open_url", f.auth(), "{\"url\":\"javascript:alert(1)\"}"),
    };
    for (int i = 0; i < 1000; ++i) {
        // Every third connection closes at once: odd i sends nothing, and even i sends a valid
        // request first.
        if (i % 3 == 0) {
            // The client goes away at once, before or after sending.
            testing::send_and_close(f.port, i % 2 ? std::string() : get("/health", f.auth()));
            continue;
        }
        // The other iterations cycle through the eight bad requests. Each one must end with the
        // socket closed and a status other than 200.
        const auto a = talk(f.port, bad[i % std::size(bad)]);
        ASSERT_TRUE(a.closed) << i;
        ASSERT_NE(a.status(), 200u) << i;
    }
    expect_answer(talk(f.port, get("/health", f.auth())), 200, "OK",
                  R"({"ok":true,"service":"velkarin-desktop"})");
}

TEST(BridgeServer, ServesConnectionsConcurrently) {
    BridgeFixture f;
    // One silent connection must not hold up the others.
    auto silent = std::async(std::launch::async, [&] { return talk(f.port, std::vector<std::string>{}); });
    std::vector<std::future<RawAnswer>> answers;
    for (int i = 0; i < 50; ++i)
        answers.push_back(
            std::async(std::launch::async, [&] { return talk(f.port, get("/health", f.auth())); }));
    for (auto& a : answers) {
        const auto answer = a.get();
        EXPECT_EQ(answer.status(), 200u);
        // Each request must finish well before the silent connection is dropped.
        EXPECT_LT(answer.took, std::chrono::milliseconds(4000));
    }
    // The silent client still receives no bytes at all.
    EXPECT_EQ(silent.get().bytes, "");
}

}  // namespace
}  // namespace velkarin::desktop

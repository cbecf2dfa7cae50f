/*
 * Tests pairing a device with a panel. normalizePanelUrl reduces a typed address to a scheme, host
 * and port origin, and refuses malformed addresses and plain http to anything but a loopback host.
 * pairWithPanel normalizes the address, posts the pairing code and device details as JSON to a
 * fixed path, and turns the answer into a token, device id, level and hard-floor flag, or into an
 * error message. Each test runs against a local HttpFixture that records the requests it gets and
 * returns a scripted response; one test passes in its own fetch function with a short timeout.
 */
#include "connection/pairing.hpp"

#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace velkarin::node_core {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::HttpFixture;

// Expected for every scheme other than https, and for http to a host that is not loopback, as the
// refusal table shows.
constexpr const char* kHttpsMessage =
    "Panel adresi https olmalı (yerel kurulumda http://localhost olabilir).";

TEST(NormalizePanelUrl, ReducesTypedAddressesToAnOrigin) {
    struct Case {
        std::string typed, origin;
    };
    const std::vector<Case> cases = {
        {"panel.example.com", "https://panel.example.com"},
        {"panel.example.com/office/1?x=2#f", "https://panel.example.com"},
        {"https://panel.example.com:8443/a", "https://panel.example.com:8443"},
        {"https://user:pw@panel.example.com/", "https://panel.example.com"},
        {"http://localhost:3000/path", "http://localhost:3000"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://[::1]:9000/", "http://[::1]:9000"},
        {"HTTPS://PANEL.EXAMPLE.COM", "https://panel.example.com"},
        {"localhost:3000", "https://localhost:3000"},
    };
    for (const auto& c : cases) {
        auto r = normalizePanelUrl(c.typed);
        ASSERT_TRUE(r.ok()) << c.typed << ": " << r.message();
        EXPECT_EQ(*r, c.origin) << c.typed;
    }
}

TEST(NormalizePanelUrl, RefusesBadAndPlainHttpAddresses) {
    struct Case {
        std::string typed, message;
    };
    const std::vector<Case> cases = {
        {"http://panel.example.com", kHttpsMessage},
        {"http://192.168.1.5:3000", kHttpsMessage},
        {"ftp://panel.example.com", kHttpsMessage},
        {"ws://localhost:3000", kHttpsMessage},
        {"https://", "Panel adresi geçersiz."},
        {"https://bad host/", "Panel adresi geçersiz."},
        {"", "Panel adresi geçersiz."},
        // Not a panel's address at all: refused before any name lookup.
        {"panel", "Panel adresi geçersiz."},
        {"not a url", "Panel adresi geçersiz."},
        {"http//panel.example.com", "Panel adresi geçersiz."},
        {"https://panel..example.com", "Panel adresi geçersiz."},
        {"https://-panel.example.com", "Panel adresi geçersiz."},
        {"https://panel.example.123", "Panel adresi geçersiz."},
        {"https://panel_x.example.com", "Panel adresi geçersiz."},
    };
    for (const auto& c : cases) {
        auto r = normalizePanelUrl(c.typed);
        ASSERT_FALSE(r.ok()) << c.typed;
        EXPECT_EQ(r.message(), c.message) << c.typed;
    }
}

// Only the address varies between tests; the code, name, platform and arch are fixed so the posted
// body can be compared byte for byte.
PairingInput inputFor(const std::string& url) {
    return {url, "CODE42", "laptop", "linux", "x64"};
}

TEST(PairWithPanel, PostsTheRequestAndReadsTheAnswer) {
    HttpFixture panel([](const FixtureRequest&) {
        return FixtureResponse{200, R"({"token":"tok","deviceId":"dev_1","level":"auto","hardFloor":false})"};
    });
    // Path and query are stripped before the post, so the stored panelUrl is the bare origin and
    // the request goes to the fixed pairing path.
    auto r = pairWithPanel(inputFor(panel.origin() + "/some/page?x=1"));
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->panelUrl, panel.origin());
    EXPECT_EQ(r->token, "tok");
    EXPECT_EQ(r->deviceId, "dev_1");
    EXPECT_EQ(r->level, "auto");
    EXPECT_FALSE(r->hardFloor);

    const auto seen = panel.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/devices/pair");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    // The body is compared as exact text, so member order and spacing are part of what is checked.
    EXPECT_EQ(seen[0].body, R"({"code":"CODE42","name":"laptop","platform":"linux","arch":"x64"})");
}

// Level and hardFloor default to "approve" and true when the answer leaves them out, while an
// unknown level such as "bogus" becomes "read". A 201 counts as success and a 500 is a failure
// even with a full body. A missing or empty token gives the generic message with the status. An
// "error" member is ignored when token and deviceId are present, and is used as the message
// otherwise.
TEST(PairWithPanel, AnswersAndTheirOutcomes) {
    struct Case {
        unsigned status;
        std::string body;
        std::string error;  // empty: success
        std::string level = "approve";
        bool hardFloor = true;
    };
    const std::vector<Case> cases = {
        {200, R"({"token":"t","deviceId":"d"})", ""},
        {201, R"({"token":"t","deviceId":"d","level":"read","hardFloor":true})", "", "read", true},
        {200, R"({"token":"t","deviceId":"d","level":"bogus"})", "", "read"},
        {200, R"({"deviceId":"d"})", "Eşleşme başarısız (200)."},
        {200, R"({"token":"","deviceId":"d"})", "Eşleşme başarısız (200)."},
        {200, R"({"token":"t","deviceId":"d","error":"x"})", ""},
        {200, R"({"error":"Kod kullanılmış."})", "Kod kullanılmış."},
        {403, "<html>forbidden</html>", "Eşleşme başarısız (403)."},
        {403, R"({"error":"Eşleşme kodu geçersiz."})", "Eşleşme kodu geçersiz."},
        {500, R"({"token":"t","deviceId":"d"})", "Eşleşme başarısız (500)."},
        {200, "[1,2]", "Eşleşme başarısız (200)."},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case; the handler captures c by reference, which holds because
        // the fixture does not outlive this iteration.
        HttpFixture panel([&](const FixtureRequest&) { return FixtureResponse{c.status, c.body}; });
        auto r = pairWithPanel(inputFor(panel.origin()));
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << c.body << ": " << r.message();
            EXPECT_EQ(r->level, c.level) << c.body;
            EXPECT_EQ(r->hardFloor, c.hardFloor) << c.body;
        } else {
            ASSERT_FALSE(r.ok()) << c.body;
            EXPECT_EQ(r.message(), c.error) << c.body;
        }
    }
}

// Transport failures give the unreachable-panel message followed by the transport's own error
// text.
TEST(PairWithPanel, TransportFailuresNameThePanel) {
    HttpFixture silent([](const FixtureRequest&) { return FixtureResponse{.hang = true}; });
    // pairWithPanel accepts a fetch function in place of the default one; here it caps the wait at
    // 200 ms so the hanging fixture ends in a timeout quickly.
    auto fastFetch = [](common::HttpRequest req) {
        req.timeout = std::chrono::milliseconds(200);
        return common::httpFetchSync(std::move(req));
    };
    auto timedOut = pairWithPanel(inputFor(silent.origin()), fastFetch);
    ASSERT_FALSE(timedOut.ok());
    EXPECT_EQ(timedOut.message(), "Panele ulaşılamadı: timed out");

    // Port 1 on loopback is expected to refuse the connection, so only the start of the message is
    // pinned.
    auto refused = pairWithPanel(inputFor("http://127.0.0.1:1"));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.message().starts_with("Panele ulaşılamadı: connect")) << refused.message();

    // A plain http address to a non-local host is refused during normalization, before any request
    // is made, with the same https message.
    auto bad = pairWithPanel(inputFor("http://panel.example.com"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), kHttpsMessage);
}

}  // namespace
}  // namespace velkarin::node_core

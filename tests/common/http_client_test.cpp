/*
 * Drives httpFetchSync against an in-process HttpFixture server that records each request and
 * answers through a handler, covering request shape, redirects, time limits, transport errors,
 * body limits and streaming. The HTTPS tests share one test CA and certificate, made once per
 * suite, and pass the CA file through extraCaFile; without it the server is not trusted.
 * VELKARIN_CONNECT_TO, parsed by parseConnectTo, reroutes a host and port to another address,
 * while TLS still checks the original name.
 */
#include "velkarin/common/http_client.hpp"

#include <gtest/gtest.h>

#include "http_fixture.hpp"
#include "test_support.hpp"

namespace velkarin::common {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::HttpFixture;

// The handler echoes the request body inside a JSON object and copies the x-test header into
// x-seen, so the answer proves that both arrived.
TEST(HttpClient, SendsMethodHeadersAndBodyAndReturnsTheAnswer) {
    HttpFixture server([](const FixtureRequest& r) {
        FixtureResponse res{201, "{\"echo\":" + r.body + "}"};
        res.headers.emplace_back("x-seen", r.header("x-test"));
        return res;
    });
    // jsonPost serialises the object as the body and sets content-type to application/json, as the
    // recorded request shows below.
    auto req = jsonPost(server.origin() + "/api/thing?q=1", json::object{{"a", 1}});
    req.headers.emplace_back("x-test", "yes");
    auto res = httpFetchSync(req);
    ASSERT_TRUE(res.ok()) << res.message();
    EXPECT_EQ(res->status, 201u);
    EXPECT_TRUE(res->success());
    // Header lookup ignores case: x-seen is found as X-SEEN.
    EXPECT_EQ(res->header("X-SEEN"), "yes");
    ASSERT_TRUE(res->jsonBody());
    EXPECT_EQ(res->jsonBody()->at("echo").at("a").as_int64(), 1);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/api/thing?q=1");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].body, "{\"a\":1}");
}

TEST(HttpClient, RedirectsAreReturnedNotFollowed) {
    HttpFixture server([](const FixtureRequest&) {
        FixtureResponse res{302, ""};
        // The location points at port 1 on loopback. The 302 status and the single recorded
        // request show the redirect was not followed.
        res.headers = {{"location", "http://127.0.0.1:1/elsewhere"}};
        return res;
    });
    auto res = httpFetchSync({.url = server.origin() + "/"});
    ASSERT_TRUE(res.ok()) << res.message();
    EXPECT_EQ(res->status, 302u);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, TheTimeLimitCoversAPeerThatNeverAnswers) {
    // hang keeps the connection open without answering, so only the 300 ms limit can end the call;
    // five seconds is a loose upper bound.
    HttpFixture server([](const FixtureRequest&) { return FixtureResponse{.hang = true}; });
    const auto start = std::chrono::steady_clock::now();
    auto res = httpFetchSync({.url = server.origin() + "/", .timeout = std::chrono::milliseconds(300)});
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.message(), "timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpClient, TransportFailuresAreErrors) {
    HttpFixture dropping([](const FixtureRequest&) { return FixtureResponse{.drop = true}; });
    struct Case {
        std::string url;
        std::string expected;  // start of the message
    };
    // Each stage has its own message prefix: address parsing, the scheme check, connecting to port
    // 1 on loopback, and reading from a server that drops the connection.
    const std::vector<Case> cases = {
        {"not a url", "invalid address"},
        {"ftp://127.0.0.1/", "unsupported scheme"},
        {"http://127.0.0.1:1/", "connect"},
        {dropping.origin() + "/", "read"},
    };
    for (const auto& c : cases) {
        auto res = httpFetchSync({.url = c.url, .timeout = std::chrono::milliseconds(3000)});
        ASSERT_FALSE(res.ok()) << c.url;
        EXPECT_TRUE(res.message().starts_with(c.expected)) << c.url << " -> " << res.message();
    }
}

TEST(HttpClient, OverLongBodiesFailAndStreamedBodiesArriveWhole) {
    const std::string big(300000, 'x');
    // big is captured by reference; the server is declared after it and so is destroyed first.
    HttpFixture server([&](const FixtureRequest&) { return FixtureResponse{200, big, {}}; });
    // The 300000-byte body is far over maxBodyBytes 1000, so the buffered fetch fails.
    auto limited = httpFetchSync({.url = server.origin() + "/", .maxBodyBytes = 1000});
    EXPECT_FALSE(limited.ok());

    std::string streamed;
    size_t chunks = 0;
    // With onBodyChunk set, the body is handed over in pieces and not kept in res->body, and the
    // same 1000-byte limit does not stop it.
    auto res = httpFetchSync(
        {.url = server.origin() + "/", .maxBodyBytes = 1000, .onBodyChunk = [&](std::string_view c) {
             streamed += c;
             ++chunks;
         }});
    ASSERT_TRUE(res.ok()) << res.message();
    EXPECT_EQ(streamed, big);
    EXPECT_TRUE(res->body.empty());
    EXPECT_GT(chunks, 1u);
}

class HttpsClient : public ::testing::Test {
  protected:
    // The CA and certificates are made once for the suite and held through static pointers. The
    // certificates are deleted before the folder that holds their files.
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        certs_ =
            new testing::TestCertificates(testing::makeTestCertificates(dir_->path(), {"api.example.test"}));
    }
    static void TearDownTestSuite() {
        delete certs_;
        delete dir_;
    }
    static testing::TempDir* dir_;
    static testing::TestCertificates* certs_;
};
testing::TempDir* HttpsClient::dir_ = nullptr;
testing::TestCertificates* HttpsClient::certs_ = nullptr;

TEST_F(HttpsClient, VerifiesThePeerAgainstTheTrustedCa) {
    HttpFixture server([](const FixtureRequest&) { return FixtureResponse{200, "{}"}; }, *certs_);
    const std::string port = std::to_string(server.port());
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        auto ok = httpFetchSync(
            {.url = "https://" + host + ":" + port + "/", .extraCaFile = certs_->caFile.string()});
        EXPECT_TRUE(ok.ok()) << host << ": " << ok.message();
    }
    // Without the test CA the certificate is not trusted.
    auto untrusted = httpFetchSync({.url = "https://localhost:" + port + "/"});
    ASSERT_FALSE(untrusted.ok());
    // A certificate that cannot be trusted is reported with a message starting with "TLS".
    EXPECT_TRUE(untrusted.message().starts_with("TLS")) << untrusted.message();
}

TEST_F(HttpsClient, RefusesACertificateForAnotherName) {
    // 127.0.0.2 is a loopback address, but not a name in the certificate.
    HttpFixture server(
        [](const FixtureRequest&) {
            return FixtureResponse{200, "{}"};
        },
        *certs_, "127.0.0.2");
    auto res = httpFetchSync({.url = server.origin() + "/", .extraCaFile = certs_->caFile.string()});
    ASSERT_FALSE(res.ok());
    EXPECT_TRUE(res.message().starts_with("TLS")) << res.message();
    // No request was recorded, so the failed handshake stopped the fetch before any HTTP request
    // was read.
    EXPECT_TRUE(server.requests().empty());
}

// The connect-to table sends the connection elsewhere; the name, SNI and certificate check stay.
TEST_F(HttpsClient, TheConnectToTableRedirectsWithoutChangingTheName) {
    HttpFixture server(
        [](const FixtureRequest& r) {
            return FixtureResponse{200, "{\"host\":\"" + r.header("host") + "\"}"};
        },
        *certs_);
    // Entries are host:port:toHost:toPort, separated by commas. The first entry does not match, so
    // the lookup has to reach the second.
    const std::string port = std::to_string(server.port());
    ::setenv("VELKARIN_CONNECT_TO",
             ("other.test:1:127.0.0.1:1,api.example.test:443:127.0.0.1:" + port).c_str(), 1);
    // The URL has no port, so the https default 443 is what matches the table entry.
    auto res =
        httpFetchSync({.url = "https://api.example.test/v1/x", .extraCaFile = certs_->caFile.string()});
    ASSERT_TRUE(res.ok()) << res.message();
    // The Host header still carries the original name, not the address it was rerouted to.
    EXPECT_EQ(res->jsonBody()->at("host").as_string(), "api.example.test");
    EXPECT_EQ(server.requests().at(0).target, "/v1/x");

    // Redirected to a server whose certificate lacks the name: refused as it would be in production.
    ::setenv("VELKARIN_CONNECT_TO", ("unnamed.example.test:443:127.0.0.1:" + port).c_str(), 1);
    // The same server is reached, but its certificate does not carry this name, so TLS refuses it.
    auto wrong =
        httpFetchSync({.url = "https://unnamed.example.test/", .extraCaFile = certs_->caFile.string()});
    ::unsetenv("VELKARIN_CONNECT_TO");
    ASSERT_FALSE(wrong.ok());
    EXPECT_TRUE(wrong.message().starts_with("TLS")) << wrong.message();
}

TEST(ConnectTo, ParsesEntriesAndLeavesMalformedOnesOut) {
    // Of the six entries, "bad", "a:1:b" (too few fields), ":1:c:2" (empty host) and the one with
    // an extra field are dropped. The host is lower-cased, and the IPv6 brackets are removed.
    const auto table =
        parseConnectTo("API.X.com:443:127.0.0.1:8443,bad,[::1]:80:[::1]:81,a:1:b,:1:c:2,h:1:c:2:extra");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].host, "api.x.com");
    EXPECT_EQ(table[0].port, "443");
    EXPECT_EQ(table[0].toHost, "127.0.0.1");
    EXPECT_EQ(table[0].toPort, "8443");
    EXPECT_EQ(table[1].host, "::1");
    EXPECT_EQ(table[1].toHost, "::1");
    EXPECT_EQ(table[1].toPort, "81");
    // An empty setting gives an empty table.
    EXPECT_TRUE(parseConnectTo("").empty());
}

TEST(HttpClient, AFailedConnectionNamesTheSystemErrorCode) {
    // Nothing is expected to listen on loopback port 1, so the refusal's errno name must appear in
    // parentheses in the message.
    auto res = httpFetchSync({.url = "http://127.0.0.1:1/", .timeout = std::chrono::milliseconds(3000)});
    ASSERT_FALSE(res.ok());
    EXPECT_NE(res.message().find("(ECONNREFUSED)"), std::string::npos) << res.message();
}

}  // namespace
}  // namespace velkarin::common

// The desktop bridge client against a stand-in bridge on loopback: address checks, the requests it
// sends and how it reads the answers.
#include <gtest/gtest.h>

#include "bridge_test_support.hpp"
#include "bridges/desktop_bridge.hpp"
#include "http_fixture.hpp"

namespace velkarin::node_core {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::HttpFixture;

TEST(DesktopBridgeAddress, OnlyLoopbackHttp) {
    struct Case {
        std::string address, error;
    };
    const std::vector<Case> cases{
        {"http://127.0.0.1:5000", ""},
        {"http://localhost:5000/x", ""},
        {"http://[::1]:5000", ""},
        {"https://127.0.0.1:5000",
         "masaüstü köprüsü yalnız yerel loopback http:// adresine bağlanabilir: https://127.0.0.1:5000"},
        {"http://192.168.1.2:5000",
         "masaüstü köprüsü yalnız yerel loopback http:// adresine bağlanabilir: http://192.168.1.2:5000"},
        {"http://127.0.0.1.evil.test:5000",
         "geçersiz masaüstü köprü adresi: http://127.0.0.1.evil.test:5000"},
        {"http://localhost.evil.test:5000",
         "masaüstü köprüsü yalnız yerel loopback http:// adresine bağlanabilir: "
         "http://localhost.evil.test:5000"},
        {"ws://127.0.0.1:5000",
         "masaüstü köprüsü yalnız yerel loopback http:// adresine bağlanabilir: ws://127.0.0.1:5000"},
        {"not a url", "geçersiz masaüstü köprü adresi: not a url"},
        {"http://", "geçersiz masaüstü köprü adresi: http://"},
    };
    for (const auto& c : cases) {
        auto made = createDesktopNativeExecutors(c.address, "tok");
        if (c.error.empty()) {
            EXPECT_TRUE(made) << c.address << " → " << made.message();
        } else {
            ASSERT_FALSE(made) << c.address;
            EXPECT_EQ(made.message(), c.error);
        }
    }
    auto noToken = createDesktopNativeExecutors("http://127.0.0.1:1", "  ");
    ASSERT_FALSE(noToken);
    EXPECT_EQ(noToken.message(), "masaüstü köprü jetonu eksik");
}

TEST(DesktopBridgeAddress, FromTheEnvironment) {
    using Env = common::EnvMap;
    auto none = [](const Env& env) {
        auto r = desktopBridgeFromEnv(env);
        return r.ok() && !r->has_value();
    };
    EXPECT_TRUE(none({}));
    EXPECT_TRUE(none({{"VELKARIN_DESKTOP_BRIDGE_TOKEN", "t"}}));
    EXPECT_TRUE(none(
        {{"VELKARIN_DESKTOP_BRIDGE_URL", "http://127.0.0.1:1"}, {"VELKARIN_DESKTOP_BRIDGE_TOKEN", " "}}));
    auto some = desktopBridgeFromEnv(
        {{"VELKARIN_DESKTOP_BRIDGE_URL", " http://127.0.0.1:1 "}, {"VELKARIN_DESKTOP_BRIDGE_TOKEN", " t "}});
    ASSERT_TRUE(some) << some.message();
    ASSERT_TRUE(some->has_value());
    EXPECT_TRUE((*some)->openUrl && (*some)->screenshot && (*some)->desktopAct);
    EXPECT_FALSE((*some)->browserRead);
    auto off = desktopBridgeFromEnv(
        {{"VELKARIN_DESKTOP_BRIDGE_URL", "http://10.0.0.1:1"}, {"VELKARIN_DESKTOP_BRIDGE_TOKEN", "t"}});
    EXPECT_FALSE(off);
}

class DesktopBridgeClient : public ::testing::Test {
  protected:
    common::Result<json::value> callAction(const std::string& address, const std::string& which,
                                           json::object params = {},
                                           std::chrono::milliseconds timeout = kDesktopBridgeTimeout) {
        auto made = createDesktopNativeExecutors(address, "sekret", {}, timeout);
        if (!made) return made.error();
        NativeExecutors native = std::move(made).value();
        return loop.run([](NativeExecutors n, std::string w,
                           json::object p) -> asio::awaitable<common::Result<json::value>> {
            if (w == "open_url") {
                auto opened = co_await n.openUrl(std::string(p.at("url").as_string()), {});
                if (!opened) co_return opened.error();
                co_return json::value(nullptr);
            }
            co_return co_await (w == "screenshot" ? n.screenshot : n.desktopAct)(std::move(p), {});
        }(std::move(native), which, std::move(params)));
    }

    testing::LoopThread loop;
};

TEST_F(DesktopBridgeClient, RequestsCarryTokenRouteAndBody) {
    HttpFixture bridge([](const FixtureRequest& r) {
        if (r.target == "/desktop_act") return FixtureResponse{200, R"({"ok":true,"moved":true})"};
        if (r.target == "/screenshot") return FixtureResponse{200, R"({"ok":true,"png":"aGk="})"};
        return FixtureResponse{200, R"({"ok":true,"opened":"x"})"};
    });
    // A path in the address is dropped.
    auto act = callAction(bridge.origin() + "/x/y", "desktop_act", {{"type", "click"}, {"x", 5}, {"y", 7}});
    ASSERT_TRUE(act) << act.message();
    EXPECT_EQ(act->at("moved"), true);
    auto shot = callAction(bridge.origin(), "screenshot");
    ASSERT_TRUE(shot) << shot.message();
    EXPECT_EQ(shot->at("png"), "aGk=");
    auto opened = callAction(bridge.origin(), "open_url", {{"url", "https://a.test"}});
    ASSERT_TRUE(opened) << opened.message();

    const auto seen = bridge.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/desktop_act");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer sekret");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(json::parse(seen[0].body), json::parse(R"({"type":"click","x":5,"y":7})"));
    EXPECT_EQ(seen[1].body, "{}");
    EXPECT_EQ(json::parse(seen[2].body), json::parse(R"({"url":"https://a.test"})"));
}

TEST_F(DesktopBridgeClient, AnswerRules) {
    struct Case {
        unsigned status;
        std::string body;
        std::string error;  //!< empty: success
        std::string value;  //!< the result as JSON text, on success
    };
    const std::vector<Case> cases{
        {401, R"({"ok":false,"error":"yetkisiz"})", "masaüstü köprü hatası (/screenshot): yetkisiz", ""},
        {500, "", "masaüstü köprü hatası (/screenshot): HTTP 500", ""},
        {502, "<html>bad gateway</html>", "masaüstü köprü hatası (/screenshot): HTTP 502", ""},
        {200, R"({"ok":false})", "bilinmeyen masaüstü hatası", ""},
        {200, R"({"ok":false,"error":"izin yok"})", "izin yok", ""},
        {200, "düz metin", "", R"("düz metin")"},
        {200, "", "", "null"},
        {204, "", "", "null"},
        {200, "[1,2]", "", "[1,2]"},
    };
    for (const auto& c : cases) {
        HttpFixture bridge([&c](const FixtureRequest&) { return FixtureResponse{c.status, c.body}; });
        auto got = callAction(bridge.origin(), "screenshot");
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.body << " → " << got.message();
            EXPECT_EQ(common::stringifyJson(*got), c.value) << c.body;
        } else {
            ASSERT_FALSE(got) << c.body;
            EXPECT_EQ(got.message(), c.error) << c.body;
        }
    }
}

TEST_F(DesktopBridgeClient, DownOrSlowBridges) {
    unsigned short freePort;
    {
        HttpFixture gone([](const FixtureRequest&) { return FixtureResponse{}; });
        freePort = gone.port();
    }
    auto down = callAction("http://127.0.0.1:" + std::to_string(freePort), "desktop_act");
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.message().starts_with("masaüstü köprüsüne ulaşılamadı (/desktop_act): "))
        << down.message();

    HttpFixture slow([](const FixtureRequest&) { return FixtureResponse{.hang = true}; });
    const auto began = std::chrono::steady_clock::now();
    auto late = callAction(slow.origin(), "screenshot", {}, std::chrono::milliseconds(300));
    ASSERT_FALSE(late);
    EXPECT_TRUE(late.message().starts_with("masaüstü köprüsüne ulaşılamadı (/screenshot): "))
        << late.message();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

}  // namespace
}  // namespace velkarin::node_core

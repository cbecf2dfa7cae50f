// The node's two loopback bridges end to end: the panel's device actions reach a stand-in browser
// extension and a stand-in desktop bridge through the real node, and the bridge info file lives
// exactly as long as `run`.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "extension_stand_in.hpp"
#include "http_fixture.hpp"
#include "node_fixture.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
using testing::BackgroundProcess;
using testing::ExtensionStandIn;
using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::HttpFixture;
using testing::NodeAgainstDevpanel;

using testing::call;

const char* kSnapshot =
    R"({"url":"https://shop.test/login","elements":[{"i":1,"type":"password","name":"Şifre"},{"i":2,"type":"text","name":"Kullanıcı"}]})";

std::filesystem::path infoFile(const NodeAgainstDevpanel& env) {
    return env.home.path() / "cfg/extension-bridge.json";
}

json::object waitForInfo(const NodeAgainstDevpanel& env) {
    const auto file = infoFile(env);
    EXPECT_TRUE(
        BackgroundProcess::waitUntil([&] { return std::filesystem::exists(file); }, std::chrono::seconds(10)))
        << env.node->out() << env.node->err();
    std::ifstream in(file);
    return json::parse(std::string(std::istreambuf_iterator<char>(in), {})).as_object();
}

unsigned short portOf(const std::string& url) {
    return static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
}

TEST(NodeBridges, BrowserAndDesktopActionsReachTheirStandIns) {
    HttpFixture desktop([](const FixtureRequest& r) {
        if (r.target == "/screenshot") return FixtureResponse{200, R"({"ok":true,"png":"aGk="})"};
        if (r.target == "/open_url") return FixtureResponse{200, R"({"ok":true,"opened":"https://a.test"})"};
        return FixtureResponse{200, R"({"ok":true,"clicked":true})"};
    });
    NodeAgainstDevpanel env({"--level", "auto"});
    env.start({}, {{"VELKARIN_DESKTOP_BRIDGE_URL", desktop.origin() + "/ignored"},
                   {"VELKARIN_DESKTOP_BRIDGE_TOKEN", "masaustu-jetonu"}});
    env.hello();

    const auto info = waitForInfo(env);
    EXPECT_EQ(testing::fileMode(infoFile(env)), 0600);
    const std::string token(info.at("token").as_string());
    const std::string wsUrl(info.at("wsUrl").as_string());
    EXPECT_TRUE(wsUrl.starts_with("ws://127.0.0.1:") && wsUrl.ends_with("/v1/ws")) << wsUrl;
    EXPECT_EQ(std::string(info.at("url").as_string()) + "/v1/ws", "http" + wsUrl.substr(2));

    // Without an extension the browser actions say so.
    auto early = env.request(call("b0", "browser_read", {}), "result", "b0");
    EXPECT_EQ(early.at("error"), "tarayıcı eklentisi düğüme bağlı değil");

    ExtensionStandIn extension(portOf(wsUrl), "/v1/ws?token=" + token, [](const json::object& req) {
        if (req.at("method") == "browser_read")
            return std::optional(ExtensionStandIn::answer(req, json::parse(kSnapshot)));
        return std::optional(ExtensionStandIn::answer(req, json::object{{"done", req.at("params")}}));
    });
    ASSERT_TRUE(extension.waitOpen());

    // The bridge takes the connection as open before the extension's handshake completes.
    auto read = env.request(call("b1", "browser_read", {}), "result", "b1");
    ASSERT_TRUE(read.at("ok").as_bool()) << read;
    EXPECT_EQ(read.at("data").at("url"), "https://shop.test/login");

    // The hard floor refuses typing into the password field of the snapshot, approval or not.
    const size_t before = extension.received().size();
    for (const auto& [id, approval] : {std::pair<std::string, std::optional<std::string>>{"b2", std::nullopt},
                                       {"b3", std::string("onay-1")}}) {
        auto refused = env.request(
            call(id, "browser_act", {{"type", "type"}, {"index", 1}, {"text", "parola"}}, approval), "result",
            id);
        EXPECT_FALSE(refused.at("ok").as_bool());
        EXPECT_EQ(
            refused.at("error"),
            "Sert sınır: şifre/kart alanı ya da ödeme/gönderme düğmesi. Bu adımı kullanıcı kendisi yapmalı.");
    }
    for (const auto& m : extension.received()) EXPECT_NE(m.at("method"), "browser_act") << m;
    EXPECT_EQ(extension.received().size(), before + 2);  // one fresh snapshot for each

    auto typed = env.request(call("b4", "browser_act", {{"type", "type"}, {"index", 2}, {"text", "ayse"}}),
                             "result", "b4");
    ASSERT_TRUE(typed.at("ok").as_bool()) << typed;
    EXPECT_EQ(typed.at("data").at("done").at("text"), "ayse");

    auto act =
        env.request(call("d1", "desktop_act", {{"type", "click"}, {"x", 10}, {"y", 20}}), "result", "d1");
    ASSERT_TRUE(act.at("ok").as_bool()) << act;
    EXPECT_EQ(act.at("data").at("clicked"), true);
    auto shot = env.request(call("d2", "screenshot", {}), "result", "d2");
    ASSERT_TRUE(shot.at("ok").as_bool()) << shot;
    EXPECT_EQ(shot.at("data").at("png"), "aGk=");
    auto open = env.request(call("d3", "open_url", {{"url", "https://a.test"}}), "result", "d3");
    ASSERT_TRUE(open.at("ok").as_bool()) << open;
    EXPECT_EQ(open.at("data").at("opened"), "https://a.test");

    const auto seen = desktop.requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/desktop_act");
    EXPECT_EQ(seen[0].header("authorization"), "Bearer masaustu-jetonu");
    EXPECT_EQ(json::parse(seen[0].body), json::parse(R"({"type":"click","x":10,"y":20})"));
    EXPECT_EQ(seen[1].target, "/screenshot");
    EXPECT_EQ(seen[2].target, "/open_url");
    EXPECT_EQ(env.node->out().find("masaustu-jetonu"), std::string::npos);
    EXPECT_EQ(env.node->out().find(token), std::string::npos);

    env.node->signal(SIGTERM);
    EXPECT_EQ(env.node->wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(infoFile(env)));
    EXPECT_TRUE(extension.waitClosed().has_value());
}

TEST(NodeBridges, TakenPortFallsBackAndRevocationRemovesTheInfoFile) {
    HttpFixture taken([](const FixtureRequest&) { return FixtureResponse{}; });
    NodeAgainstDevpanel env;
    env.start({}, {{"VELKARIN_EXTENSION_BRIDGE_PORT", std::to_string(taken.port())}});
    env.hello();
    const auto info = waitForInfo(env);
    EXPECT_NE(portOf(std::string(info.at("url").as_string())), taken.port());

    env.panel.close(NodeAgainstDevpanel::kDeviceId, 4001, "iptal");
    EXPECT_EQ(env.node->wait(std::chrono::seconds(30)), 3) << env.node->out() << env.node->err();
    EXPECT_FALSE(std::filesystem::exists(infoFile(env)));
}

TEST(NodeBridges, UnusableDesktopAddressEndsRunWithOne) {
    for (const std::string address : {"https://127.0.0.1:4000", "http://10.1.2.3:4000", "::::"}) {
        NodeAgainstDevpanel env;
        env.start({}, {{"VELKARIN_DESKTOP_BRIDGE_URL", address}, {"VELKARIN_DESKTOP_BRIDGE_TOKEN", "t"}});
        EXPECT_EQ(env.node->wait(std::chrono::seconds(30)), 1) << address;
        EXPECT_NE(env.node->err().find(address), std::string::npos) << env.node->err();
        EXPECT_FALSE(std::filesystem::exists(infoFile(env)));
    }
}

}  // namespace
}  // namespace velkarin

// The connection client against a scripted socket: what it sends, reports and decides.
#include "connection/device_client.hpp"

#include <gtest/gtest.h>

#include "scripted_socket.hpp"

namespace velkarin::node_core {
namespace {

class Client : public ::testing::Test {
  protected:
    std::shared_ptr<DeviceClient> make(std::function<void(DeviceClientOptions&)> configure = {}) {
        DeviceClientOptions o;
        o.panelUrl = "http://127.0.0.1:3000";
        o.token = "tok";
        o.hello = {"kutu", "linux", "x64", "0.1.0"};
        o.socket = [this](const std::string& url, const common::HttpHeaders& headers,
                          WsConnection::Handlers h) {
            urls.push_back(url);
            this->headers = headers;
            sockets.push_back(std::make_shared<ScriptedSocket>(std::move(h)));
            return sockets.back();
        };
        o.onState = [this](const ConnectionState& s) { states.push_back(s); };
        if (configure) configure(o);
        return DeviceClient::create(io.get_executor(), std::move(o));
    }
    ScriptedSocket& socket() { return *sockets.back(); }

    asio::io_context io;
    std::vector<std::string> urls;
    common::HttpHeaders headers;
    std::vector<std::shared_ptr<ScriptedSocket>> sockets;
    std::vector<ConnectionState> states;
};

TEST(DeviceWsUrl, PathReplacedSchemeFollowsTheOrigin) {
    struct Case {
        std::string origin, ws;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:3000", "ws://127.0.0.1:3000/api/devices/ws"},
        {"https://panel.example.com", "wss://panel.example.com/api/devices/ws"},
        {"https://panel.example.com:8443/office?x=1", "wss://panel.example.com:8443/api/devices/ws"},
        {"http://localhost", "ws://localhost/api/devices/ws"},
    };
    for (const auto& c : cases) EXPECT_EQ(*deviceWsUrl(c.origin), c.ws) << c.origin;
}

TEST(ReconnectDelay, DoublesFromOneSecondUpToOneMinute) {
    const std::vector<int> expected = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reconnectDelayMs(static_cast<int>(i)), expected[i]) << i;
    EXPECT_EQ(reconnectDelayMs(1000), MAX_BACKOFF_MS);
}

TEST_F(Client, SaysHelloAndAnswersPingEvenBeforeTheWelcome) {
    auto client = make();
    client->start();
    ASSERT_EQ(urls, (std::vector<std::string>{"ws://127.0.0.1:3000/api/devices/ws"}));
    EXPECT_EQ(headers, (common::HttpHeaders{{"authorization", "Bearer tok"}}));
    EXPECT_EQ(states.at(0).status, "connecting");

    socket().opened();
    socket().receive(R"({"t":"ping"})");
    io.poll();
    ASSERT_EQ(socket().sent.size(), 2u);
    EXPECT_EQ(socket().sent[0].at("t"), "pong");
    const auto& hello = socket().sent[1];
    EXPECT_EQ(hello.at("t"), "hello");
    EXPECT_EQ(hello.at("name"), "kutu");
    EXPECT_FALSE(hello.contains("runner"));
    EXPECT_FALSE(hello.contains("verify"));
}

TEST_F(Client, LevelsFollowWelcomeAndConfig) {
    auto client = make();
    client->start();
    socket().opened();
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Read);
    EXPECT_TRUE(client->hardFloor());

    socket().receive(R"({"t":"config","level":"auto","hardFloor":false})");
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Auto);
    EXPECT_FALSE(client->hardFloor());
    EXPECT_EQ(states.back().status, "online");
    EXPECT_EQ(states.back().deviceId, "");

    // A welcome without level grants "read"; without hardFloor the floor is on again.
    socket().receive(R"({"t":"welcome","deviceId":42})");
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Read);
    EXPECT_TRUE(client->hardFloor());
    EXPECT_EQ(states.back().deviceId, "42");
    socket().receive(R"({"t":"welcome","deviceId":"d","level":"approve","hardFloor":"false"})");
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Approve);
    EXPECT_TRUE(client->hardFloor()) << "only a plain false switches the floor off";
}

TEST_F(Client, RefusalsEndTheAttemptsOtherClosesRetry) {
    for (const std::string how : {"4001", "401"}) {
        SCOPED_TRACE(how);
        sockets.clear();
        states.clear();
        auto client = make();
        client->start();
        if (how == "401") {
            socket().handlers.onUpgradeStatus(401);
            socket().closed(kCloseAbnormal);
        } else {
            socket().opened();
            socket().closed(4001);
        }
        io.run_for(std::chrono::milliseconds(1300));
        io.restart();
        EXPECT_EQ(states.back().status, "unauthorized");
        EXPECT_EQ(sockets.size(), 1u) << "no reconnection";
    }

    sockets.clear();
    states.clear();
    auto client = make();
    client->start();
    socket().handlers.onUpgradeStatus(502);
    socket().closed(kCloseAbnormal);
    EXPECT_EQ(states.back().status, "offline");
    EXPECT_EQ(states.back().retryInMs, 1000);
    io.run_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(sockets.size(), 2u) << "retried after the delay";
    client->stop();
    EXPECT_EQ(sockets.back()->closedWith, 1000);
}

TEST_F(Client, CapabilitiesAnnounceThemselvesAndAnswerTheirRequests) {
    bool paused = false;
    auto client = make([&](DeviceClientOptions& o) {
        o.runner.emplace();
        o.runner->workRoot = "/nowhere";
        o.terminal.emplace();
        o.terminal->allowed = [] { return true; };
        o.terminal->pty = true;
        o.paused = [&paused] { return paused; };
    });
    client->start();
    socket().opened();
    io.poll();
    const auto& hello = socket().sent.at(0);
    EXPECT_EQ(hello.at("verify"), true);
    EXPECT_EQ(hello.at("runner").at("workRoot"), "/nowhere");
    EXPECT_EQ(hello.at("terminal"), (json::object{{"allowed", true}, {"pty", true}}));

    // Verification refusals in order: pause, level "read", an invalid call.
    auto verify = [&](const std::string& id, const std::string& extra) {
        socket().receive(R"({"t":"verify","id":")" + id + R"(")" + extra + "}");
        return std::string(socket().sent.back().at("error").as_string());
    };
    paused = true;
    EXPECT_EQ(verify("v1", ""), "Düğümde Duraklat açık; doğrulama koşulmadı.");
    paused = false;
    EXPECT_EQ(verify("v2", ""),
              "Bu cihaz yalnız okumaya açık; doğrulama komutu koşmaz (Ayarlar → Cihazlar).");
    socket().receive(R"({"t":"config","level":"auto"})");
    const std::string step = R"({"id":"a","label":"A","run":"true","kind":"test","cwd":"../x"})";
    EXPECT_EQ(verify("v3", R"(,"agentId":"atlas","steps":[)" + step + "]"),
              "geçersiz doğrulama: yol göreli olmalı ve klasörün dışına çıkmamalı");
    EXPECT_EQ(socket().sent.back().at("id"), "v3");

    // The terminal refuses with its own texts; a node without the permission says so.
    paused = true;
    socket().receive(R"({"t":"term_open","id":"t1","cols":80,"rows":24})");
    EXPECT_EQ(socket().sent.back().at("t"), "term_exit");
    EXPECT_EQ(socket().sent.back().at("reason"),
              "Düğümde Duraklat açık; kullanıcı devam ettirene kadar terminal açılmaz.");
    client->terminalChanged();
    EXPECT_EQ(socket().sent.back(), (json::object{{"t", "term_caps"}, {"allowed", true}, {"pty", true}}));
}

TEST_F(Client, WithoutTheCapabilitiesTheirRequestsAreRefused) {
    auto client = make();
    client->start();
    socket().opened();
    socket().receive(R"({"t":"verify","id":"v1"})");
    EXPECT_EQ(socket().sent.back().at("error"), "Bu düğüm tur almıyor; doğrulama koşmaz.");
    socket().receive(R"({"t":"term_open","id":"t1","cols":80,"rows":24})");
    EXPECT_EQ(socket().sent.back().at("reason"), "bu düğüm terminal açmıyor (sürüm eski)");
    socket().receive(R"({"t":"run","id":"r1","body":{}})");
    EXPECT_EQ(socket().sent.back().at("event").at("message"), "bu düğüm tur almıyor");
}

}  // namespace
}  // namespace velkarin::node_core

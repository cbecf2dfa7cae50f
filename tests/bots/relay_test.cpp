// The relay over real loopback sockets: a stand-in browser server that records what reaches it
// and can speak, and a bot client, both plain WebSocket peers on the test's event loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bots/relay.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs the loop until `done` holds; false after 60 seconds without it (generous: 96 MiB pass
// under the sanitizers on a busy machine).
bool pumpUntil(asio::io_context& io, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() +
                          60s;  // generous: 96 MiB pass under the sanitizers on a busy machine
    // done is checked before each slice, so a condition that already holds returns at once without
    // running the loop.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // run_for returns when the slice ends or when no work remains. In the second case the
        // context is stopped and must be restarted, or every later run_for returns at once. The 1
        // ms sleep keeps that idle case from spinning.
        io.run_for(5ms);
        if (io.stopped()) {
            io.restart();
            std::this_thread::sleep_for(1ms);
        }
    }
    return true;
}

// Runs the loop for a while, for checks that something does NOT happen after a condition that
// was waited for.
void pumpFor(asio::io_context& io, std::chrono::milliseconds span) {
    // Unlike pumpUntil it always runs the whole span, giving anything that should not arrive the
    // full time to show up.
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
        io.run_for(5ms);
        if (io.stopped()) io.restart();
    }
}

// One received message. isText records whether it came as a text or a binary frame, which the
// relay has to keep.
struct Received {
    std::string text;
    bool isText;
};

// One WebSocket end that records everything it receives and how the connection ended.
class Peer : public std::enable_shared_from_this<Peer> {
  public:
    // Raised to the relay's limit. With the library default, the 17 MiB messages in
    // CarriesMessagesLargerThanTheLibraryDefault would end this peer's own read.
    explicit Peer(websocket::stream<beast::tcp_stream> stream) : ws(std::move(stream)) {
        ws.read_message_max(kRelayMaxMessageBytes);
    }

    // The detached coroutine holds a shared_ptr, so the Peer lives until its read loop ends even
    // if the test drops its pointer.
    void startReading() { asio::co_spawn(ws.get_executor(), readLoop(shared_from_this()), asio::detached); }

    // Beast allows one write in flight per stream, so messages queue in out_ and a single
    // writeLoop drains them in order. writing_ keeps a second send from starting another loop.
    void send(std::string message, bool text = true) {
        out_.push_back({std::move(message), text});
        if (writing_) return;
        writing_ = true;
        asio::co_spawn(ws.get_executor(), writeLoop(shared_from_this()), asio::detached);
    }

    // Sends a close frame with the given code and reason; as_tuple swallows any error. The read
    // loop records the end once the reply close frame or a socket error arrives.
    void closeWith(websocket::close_reason reason) {
        asio::co_spawn(
            ws.get_executor(),
            [self = shared_from_this(), reason]() -> asio::awaitable<void> {
                co_await self->ws.async_close(reason, asio::as_tuple(asio::use_awaitable));
            },
            asio::detached);
    }

    // Closes the TCP socket without a close frame. The other end sees a broken connection, and its
    // recorded close code stays none.
    void cut() { beast::get_lowest_layer(ws).close(); }

    //! Messages handed to send() and not yet written.
    size_t unsent() const { return out_.size() + (writing_ ? 1 : 0); }

    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const auto& r : received) all.push_back(r.text);
        return all;
    }

    websocket::stream<beast::tcp_stream> ws;
    std::vector<Received> received;
    bool open = false;
    bool handshakeFailed = false;
    bool ended = false;
    websocket::close_reason closeReceived;  //!< the peer's close frame, if one came

  private:
    // Uses a fresh buffer per message. Any error, a normal close included, ends the loop. reason()
    // then holds the close frame the other side sent, or a default close_reason with code none if
    // the connection just broke.
    static asio::awaitable<void> readLoop(std::shared_ptr<Peer> self) {
        for (;;) {
            beast::flat_buffer buffer;
            auto [ec, n] = co_await self->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            if (ec) break;
            self->received.push_back({beast::buffers_to_string(buffer.data()), self->ws.got_text()});
        }
        self->closeReceived = self->ws.reason();
        self->ended = true;
    }

    // The message is popped before it is written, which is why unsent() adds one while writing_ is
    // set. A failed write stops the loop and leaves later messages queued.
    static asio::awaitable<void> writeLoop(std::shared_ptr<Peer> self) {
        while (!self->out_.empty()) {
            auto [text, isText] = std::move(self->out_.front());
            self->out_.pop_front();
            self->ws.text(isText);
            auto [ec, n] =
                co_await self->ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
            if (ec) break;
        }
        self->writing_ = false;
    }

    // Pending messages paired with their frame kind, true meaning text.
    std::deque<std::pair<std::string, bool>> out_;
    bool writing_ = false;
};

// Stands in for the browser server: accepts WebSocket connections at any path once accepting is
// switched on (until then connections wait in the listen backlog, as with a slow server).
class BrowserStandIn {
  public:
    // Port 0 lets the system pick a free loopback port. The acceptor listens from construction, so
    // connection attempts wait in the backlog until startAccepting runs.
    explicit BrowserStandIn(asio::io_context& io)
        : io_(io), acceptor_(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {}

    // The fixed path lets the tests check that the relay forwards the target unchanged.
    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/server-path";
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    void startAccepting() { asio::co_spawn(io_, acceptLoop(), asio::detached); }
    // Closing the acceptor ends acceptLoop through its error check. Cutting every peer ends their
    // reads without close frames.
    void stop() {
        boost::system::error_code ec;
        acceptor_.close(ec);
        for (auto& peer : peers) peer->cut();
    }

    std::vector<std::shared_ptr<Peer>> peers;
    std::vector<http::request<http::empty_body>> upgrades;

  private:
    // Reads the HTTP upgrade request itself before the WebSocket accept, so upgrades records
    // exactly the headers and target the relay sent. A peer joins peers before its handshake
    // completes, and open is set only after. That is why waits check peers.back()->open. A failed
    // read or handshake moves on to the next connection.
    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            beast::tcp_stream stream(std::move(socket));
            beast::flat_buffer buffer;
            http::request<http::empty_body> request;
            auto [readError, n] =
                co_await http::async_read(stream, buffer, request, asio::as_tuple(asio::use_awaitable));
            if (readError) continue;
            upgrades.push_back(request);
            auto peer = std::make_shared<Peer>(websocket::stream<beast::tcp_stream>(std::move(stream)));
            peers.push_back(peer);
            auto [acceptError] = co_await peer->ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
            if (acceptError) continue;
            peer->open = true;
            peer->startReading();
        }
    }

    asio::io_context& io_;
    tcp::acceptor acceptor_;
};

// A bot connecting to `url` with extra opening headers; with `reading` false it reads nothing until
// told to (startReading).
std::shared_ptr<Peer> connectBot(asio::io_context& io, const std::string& url, Headers headers = {},
                                 bool reading = true) {
    auto peer = std::make_shared<Peer>(websocket::stream<beast::tcp_stream>(io));
    const std::string rest = url.substr(std::string("ws://").size());
    const std::string hostPort = rest.substr(0, rest.find('/'));
    const std::string target = rest.substr(hostPort.size());
    const auto port = static_cast<uint16_t>(std::stoi(hostPort.substr(hostPort.find(':') + 1)));
    asio::co_spawn(
        io,
        [peer, hostPort, target, port, headers, reading]() -> asio::awaitable<void> {
            auto& tcpLayer = beast::get_lowest_layer(peer->ws);
            auto [ec] = co_await tcpLayer.socket().async_connect(
                tcp::endpoint(asio::ip::address_v4::loopback(), port), asio::as_tuple(asio::use_awaitable));
            if (!ec) {
                // The decorator adds the extra headers to the upgrade request that the handshake
                // sends.
                peer->ws.set_option(
                    websocket::stream_base::decorator([headers](websocket::request_type& request) {
                        for (const auto& [name, value] : headers) request.set(name, value);
                    }));
                std::tie(ec) =
                    co_await peer->ws.async_handshake(hostPort, target, asio::as_tuple(asio::use_awaitable));
            }
            // Connect and handshake failures end the same way: handshakeFailed and ended are set,
            // and open stays false.
            if (ec) {
                peer->handshakeFailed = true;
                peer->ended = true;
                co_return;
            }
            peer->open = true;
            if (reading) peer->startReading();
        },
        asio::detached);
    return peer;
}

class RelayTest : public ::testing::Test {
  protected:
    // Every refusal or trip the relay reports is appended to blocked, in the order reported.
    void startRelay(const std::string& target) {
        auto started = startProtocolRelay(
            io.get_executor(), {target, [this](std::string text) { blocked.push_back(std::move(text)); }});
        ASSERT_TRUE(started) << started.message();
        relay = *started;
    }

    // Closing the relay and stopping the browser only start the shutdown. The short pump runs the
    // resulting completions while the fixture's members still exist.
    void TearDown() override {
        if (relay) relay->close();
        browser.stop();
        pumpFor(io, 20ms);
    }

    //! Connects a bot and waits until the relay has opened its own connection to the browser
    //! stand-in (a new peer: an earlier relay's peer may still count as open).
    std::shared_ptr<Peer> connectedBot(Headers headers = {}) {
        // Counting from the current size makes the wait look at the new peer. In tests that
        // restart the relay, browser.peers already holds peers from earlier relays.
        const size_t before = browser.peers.size();
        auto bot = connectBot(io, relay->endpoint(), std::move(headers));
        EXPECT_TRUE(pumpUntil(io, [&] { return bot->open || bot->ended; }));
        EXPECT_TRUE(bot->open);
        EXPECT_TRUE(
            pumpUntil(io, [&] { return browser.peers.size() > before && browser.peers.back()->open; }));
        return bot;
    }

    asio::io_context io;
    BrowserStandIn browser{io};
    std::shared_ptr<ProtocolRelay> relay;
    std::vector<std::string> blocked;
};

// A call the check lets through, so it reaches the browser unchanged. Only the id varies.
std::string evaluateCall(int id) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"guid":"frame@1","method":"evaluateExpression","params":{"expression":"() => document.title","isFunction":true,"arg":{"value":{"v":"undefined"},"handles":[]}}})";
}

// The path is 32 lowercase hex characters and differs from one relay to the next.
TEST_F(RelayTest, EndpointIsLoopbackWithARandomPath) {
    startRelay(browser.url());
    const std::string& endpoint = relay->endpoint();
    ASSERT_EQ(endpoint.rfind("ws://127.0.0.1:", 0), 0u) << endpoint;
    const std::string path = endpoint.substr(endpoint.rfind('/') + 1);
    EXPECT_EQ(path.size(), 32u);
    EXPECT_EQ(path.find_first_not_of("0123456789abcdef"), std::string::npos) << path;

    // Started with an empty reporting callback. It is closed by hand because TearDown only closes
    // relay.
    auto other = startProtocolRelay(io.get_executor(), {browser.url(), {}});
    ASSERT_TRUE(other);
    EXPECT_NE((*other)->endpoint(), endpoint);
    (*other)->close();
}

// The relay takes the bot's connection while its own connection to the browser is still in the
// backlog. All 51 messages wait in the relay and must come out in order, the last one as a binary
// frame.
TEST_F(RelayTest, BotMessagesWaitForTheBrowserAndArriveInOrder) {
    startRelay(browser.url());
    auto bot = connectBot(io, relay->endpoint());
    ASSERT_TRUE(pumpUntil(io, [&] { return bot->open; }));
    for (int i = 1; i <= 50; ++i) bot->send(evaluateCall(i));
    bot->send(R"({"id":51,"guid":"frame@1","method":"title","params":{}})", /*text=*/false);
    // The browser server has not answered the relay's connection yet: nothing can have passed.
    pumpFor(io, 100ms);
    // No peer exists because BrowserStandIn has not accepted any connection, so nothing can have
    // been read.
    ASSERT_TRUE(browser.peers.empty());

    browser.startAccepting();
    ASSERT_TRUE(
        pumpUntil(io, [&] { return !browser.peers.empty() && browser.peers[0]->received.size() == 51; }));
    auto& server = *browser.peers[0];
    for (int i = 1; i <= 50; ++i) {
        EXPECT_EQ(server.received[i - 1].text, evaluateCall(i));
        EXPECT_TRUE(server.received[i - 1].isText);
    }
    EXPECT_FALSE(server.received[50].isText) << "a binary frame stays binary";

    // Later messages follow the queued ones, and the browser's answers reach the bot as sent.
    bot->send(evaluateCall(52));
    server.send(R"({"id":1,"result":{"value":{"s":"Başlık"}}})");
    server.send(R"({"id":2,"result":{}})", /*text=*/false);
    ASSERT_TRUE(pumpUntil(io, [&] { return server.received.size() == 52 && bot->received.size() == 2; }));
    EXPECT_EQ(server.received[51].text, evaluateCall(52));
    EXPECT_EQ(bot->received[0].text, R"({"id":1,"result":{"value":{"s":"Başlık"}}})");
    EXPECT_TRUE(bot->received[0].isText);
    EXPECT_FALSE(bot->received[1].isText);
    EXPECT_TRUE(blocked.empty());
}

// A refused call gets an error reply only when it carries a number or string id. A call with no
// id, a non-JSON text and an object id are refused silently but still reported. Only the allowed
// goto reaches the browser, and the connection keeps working afterwards.
TEST_F(RelayTest, RefusedCallsAreAnsweredAndTheRunGoesOn) {
    browser.startAccepting();
    startRelay(browser.url());
    auto bot = connectedBot();
    auto& server = *browser.peers[0];

    bot->send(R"({"id":1,"guid":"page@1","method":"newCDPSession","params":{}})");
    bot->send(R"({"id":"k-2","guid":"frame@1","method":"goto","params":{"url":"file:///etc/passwd"}})");
    bot->send(R"({"guid":"browser","method":"launch","params":{}})");  // no id: no answer
    bot->send("bu JSON değil");
    bot->send(R"({"id":{"nested":1},"method":"pause"})");  // an id that is neither number nor text
    bot->send(R"({"id":5,"guid":"frame@1","method":"goto","params":{"url":"https://example.com/"}})");
    ASSERT_TRUE(pumpUntil(io, [&] { return server.received.size() == 1 && bot->received.size() == 2; }));
    // Gives a late extra message time to appear before the exact counts below are checked.
    pumpFor(io, 50ms);

    EXPECT_EQ(server.texts(),
              std::vector<std::string>{
                  R"({"id":5,"guid":"frame@1","method":"goto","params":{"url":"https://example.com/"}})"});
    ASSERT_EQ(bot->received.size(), 2u);
    // Compared as parsed JSON so the relay's key order does not matter. The id "k-2" must come
    // back as a string.
    EXPECT_EQ(
        *common::parseJson(bot->received[0].text),
        *common::parseJson(
            R"({"id":1,"error":{"error":{"message":"Bot korumalı alanı: newCDPSession: CDP oturumu kapalı","name":"Error"}}})"));
    EXPECT_EQ(
        *common::parseJson(bot->received[1].text),
        *common::parseJson(
            R"({"id":"k-2","error":{"error":{"message":"Bot korumalı alanı: goto: yalnız http(s) adresleri (ve about:blank); file:// ve tarayıcı iç sayfaları kapalı","name":"Error"}}})"));
    // All five refusals appear in the order sent, including the three that got no reply.
    EXPECT_EQ(blocked,
              (std::vector<std::string>{
                  "newCDPSession: CDP oturumu kapalı",
                  "goto: yalnız http(s) adresleri (ve about:blank); file:// ve tarayıcı iç sayfaları kapalı",
                  "launch: tarayıcı başlatma kapalı",
                  "bozuk ileti",
                  "pause: hata ayıklayıcı kapalı",
              }));

    // The connection still carries the run both ways.
    server.send(R"({"id":5,"result":{"response":{"guid":"response@1"}}})");
    bot->send(evaluateCall(6));
    ASSERT_TRUE(pumpUntil(io, [&] { return server.received.size() == 2 && bot->received.size() == 3; }));
    EXPECT_EQ(bot->received[2].text, R"({"id":5,"result":{"response":{"guid":"response@1"}}})");
    EXPECT_TRUE(bot->open && !bot->ended);
}

// Each case runs on a fresh relay, because a trip ends both of the relay's connections.
TEST_F(RelayTest, NavigationToAnInternalPageTripsTheRelay) {
    const std::pair<std::string, std::string> trips[] = {
        {R"({"guid":"frame@1","method":"navigated","params":{"url":"file:///etc/passwd","name":""}})",
         "yasak adrese gezinme (file:)"},
        {R"({"guid":"page@1","method":"__create__","params":{"type":"Frame","guid":"frame@2","initializer":{"url":"chrome-extension://abc/popup.html"}}})",
         "yasak adrese gezinme (chrome-extension:)"},
    };
    browser.startAccepting();
    for (const auto& [message, report] : trips) {
        blocked.clear();
        startRelay(browser.url());
        auto bot = connectedBot();
        auto server = browser.peers.back();

        // A mention of a scheme that is no navigation passes.
        const std::string harmless = R"({"id":1,"result":{"value":{"s":"file:///etc/hosts"}}})";
        // A harmless message goes first and shows traffic was flowing. Once it arrives, the later
        // absence of id 2 can only be due to the trip.
        server->send(harmless);
        ASSERT_TRUE(pumpUntil(io, [&] { return bot->received.size() == 1; }));

        server->send(message);
        // Sent right after the trip message; it must not reach the bot.
        server->send(R"({"id":2,"result":{}})");
        ASSERT_TRUE(pumpUntil(io, [&] { return bot->ended && server->ended; })) << message;
        EXPECT_EQ(bot->texts(), std::vector<std::string>{harmless})
            << "nothing after the trip reaches the bot";
        // 1008 is the WebSocket policy-violation close code.
        EXPECT_EQ(bot->closeReceived.code, 1008);
        EXPECT_EQ(bot->closeReceived.reason, "bot korumalı alanı");
        EXPECT_EQ(server->closeReceived.code, websocket::close_code::none)
            << "the browser connection is cut, not closed";
        EXPECT_EQ(blocked, std::vector<std::string>{report});
        // The next iteration's startRelay overwrites relay, so this one is closed here.
        relay->close();
    }
}

// The relay serves one bot connection for its whole life. A later one completes its handshake and
// is then closed with 1008, even after the first has closed.
TEST_F(RelayTest, OnlyTheFirstConnectionIsServed) {
    browser.startAccepting();
    startRelay(browser.url());
    auto first = connectedBot();

    auto second = connectBot(io, relay->endpoint());
    ASSERT_TRUE(pumpUntil(io, [&] { return second->ended; }));
    EXPECT_TRUE(second->open) << "the second connection is opened, then closed with a reason";
    EXPECT_EQ(second->closeReceived.code, 1008);
    EXPECT_EQ(second->closeReceived.reason, "tek bağlantı");

    first->send(evaluateCall(1));
    ASSERT_TRUE(pumpUntil(io, [&] { return browser.peers[0]->received.size() == 1; }));
    // The second bot never caused a connection to the browser.
    EXPECT_EQ(browser.peers.size(), 1u);
    EXPECT_FALSE(first->ended);

    // Also once the first connection has ended.
    first->closeWith(websocket::close_code::normal);
    ASSERT_TRUE(pumpUntil(io, [&] { return first->ended; }));
    auto third = connectBot(io, relay->endpoint());
    ASSERT_TRUE(pumpUntil(io, [&] { return third->ended; }));
    EXPECT_EQ(third->closeReceived.reason, "tek bağlantı");
}

// Only User-Agent and the x-playwright-* headers are forwarded, minus x-playwright-proxy. Header
// lookup ignores case, so X-Playwright-Launch-Options is found under its lowercase name. The
// target path of the browser URL is kept.
TEST_F(RelayTest, OnlyUserAgentAndPlaywrightHeadersButTheProxyOneReachTheBrowser) {
    browser.startAccepting();
    startRelay(browser.url());
    auto bot = connectedBot({{"User-Agent", "Playwright/1.5 (x64; debian 12) node/22"},
                             {"x-playwright-browser", "chromium"},
                             {"X-Playwright-Launch-Options", "{}"},
                             {"X-Playwright-Proxy", "*"},
                             {"Authorization", "Bearer gizli-anahtar"},
                             {"Cookie", "oturum=gizli"},
                             {"x-other", "1"},
                             {"Origin", "http://evil.test"}});
    ASSERT_EQ(browser.upgrades.size(), 1u);
    const auto& upgrade = browser.upgrades[0];
    EXPECT_EQ(upgrade[http::field::user_agent], "Playwright/1.5 (x64; debian 12) node/22");
    EXPECT_EQ(upgrade["x-playwright-browser"], "chromium");
    EXPECT_EQ(upgrade["x-playwright-launch-options"], "{}");
    for (const char* dropped : {"x-playwright-proxy", "authorization", "cookie", "x-other", "origin"})
        EXPECT_EQ(upgrade.count(dropped), 0u) << dropped;
    EXPECT_EQ(upgrade.target(), "/server-path");

    // The relay's header selection, run on the request the browser received, yields three headers.
    const auto headers = relayedUpgradeHeaders(upgrade);
    EXPECT_EQ(headers.size(), 3u);
}

TEST_F(RelayTest, EitherSidesCloseClosesTheOther) {
    browser.startAccepting();
    startRelay(browser.url());
    {
        auto bot = connectedBot();
        auto server = browser.peers.back();
        bot->send(evaluateCall(1));
        // The call sent just before the close must arrive before the close is passed on.
        bot->closeWith(websocket::close_code::normal);
        ASSERT_TRUE(pumpUntil(io, [&] { return server->ended && bot->ended; }));
        EXPECT_EQ(server->texts(), std::vector<std::string>{evaluateCall(1)})
            << "what was sent before the close arrives";
        EXPECT_EQ(server->closeReceived.code, websocket::close_code::normal);
        relay->close();
    }
    {
        startRelay(browser.url());
        auto bot = connectedBot();
        auto server = browser.peers.back();
        // The close code and reason must reach the bot unchanged.
        server->closeWith(websocket::close_reason(websocket::close_code::going_away, "tarayıcı kapandı"));
        ASSERT_TRUE(pumpUntil(io, [&] { return server->ended && bot->ended; }));
        EXPECT_EQ(bot->closeReceived.code, websocket::close_code::going_away);
        EXPECT_EQ(bot->closeReceived.reason, "tarayıcı kapandı");
        relay->close();
    }
    {
        // A browser connection that fails without a close frame ends the bot's connection too.
        startRelay(browser.url());
        auto bot = connectedBot();
        browser.peers.back()->cut();
        ASSERT_TRUE(pumpUntil(io, [&] { return bot->ended; }));
    }
}

TEST_F(RelayTest, UnreachableBrowserEndsTheBotsConnection) {
    // The probe binds a free port and releases it when the block ends, so nothing listens there
    // when the relay connects.
    uint16_t closedPort;
    {
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closedPort = probe.local_endpoint().port();
    }
    startRelay("ws://127.0.0.1:" + std::to_string(closedPort) + "/x");
    auto bot = connectBot(io, relay->endpoint());
    // The bot's handshake succeeds because the relay accepts it before reaching for the browser.
    // The failed browser connection then closes the bot with internal_error.
    bot->send(evaluateCall(1));
    ASSERT_TRUE(pumpUntil(io, [&] { return bot->ended; }));
    EXPECT_TRUE(bot->open);
    EXPECT_EQ(bot->closeReceived.code, websocket::close_code::internal_error);
}

// Four near misses: the bare root, another 32-hex path, an extra segment and a query string. Each
// fails at the handshake and opens no browser connection. The right path still gets the single
// connection afterwards.
TEST_F(RelayTest, WrongPathIsRefusedAndDoesNotUseUpTheConnection) {
    browser.startAccepting();
    startRelay(browser.url());
    const std::string endpoint = relay->endpoint();
    const std::string base = endpoint.substr(0, endpoint.rfind('/'));
    for (const std::string& wrong :
         {base + "/", base + "/0123456789abcdef0123456789abcdef", endpoint + "/x", endpoint + "?a=1"}) {
        auto intruder = connectBot(io, wrong);
        ASSERT_TRUE(pumpUntil(io, [&] { return intruder->ended; })) << wrong;
        EXPECT_TRUE(intruder->handshakeFailed) << wrong;
    }
    EXPECT_TRUE(browser.upgrades.empty());
    auto bot = connectedBot();
    EXPECT_EQ(browser.upgrades.size(), 1u);
}

TEST_F(RelayTest, CarriesMessagesLargerThanTheLibraryDefault) {
    browser.startAccepting();
    startRelay(browser.url());
    auto bot = connectedBot();
    auto& server = *browser.peers[0];
    // 17u << 20 is 17 MiB of payload. The same size travels back in the reply.
    const std::string big =
        R"({"id":1,"guid":"frame@1","method":"setInputFiles","params":{"payloads":[{"name":"a.bin","buffer":")" +
        std::string(17u << 20, 'A') + R"("}]}})";
    bot->send(big);
    const std::string bigReply = R"({"id":1,"result":{"binary":")" + std::string(17u << 20, 'B') + R"("}})";
    server.send(bigReply);
    ASSERT_TRUE(pumpUntil(io, [&] { return server.received.size() == 1 && bot->received.size() == 1; }));
    EXPECT_EQ(server.received[0].text, big);
    EXPECT_EQ(bot->received[0].text, bigReply);
}

// Messages that queue up leave the relay together; they must still arrive whole, in order and with
// their kinds, in both directions at once, with frames too large to gather among them and the
// browser's ping (answered by the relay meanwhile) in the middle.
TEST_F(RelayTest, BurstsArriveWholeAndInOrderBothWays) {
    browser.startAccepting();
    startRelay(browser.url());
    auto bot = connectedBot();
    auto server = browser.peers[0];
    int pongs = 0;
    // Counts pong frames reaching the browser end. The final wait requires exactly one, answering
    // the single ping.
    server->ws.control_callback([&](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) ++pongs;
    });
    constexpr int kBurst = 400;
    // Mostly small values of (i % 7) * 40 bytes, such as 120 for i = 3. Every 97th index (0, 97,
    // 194, ...) gets a 100 KiB value instead. Answers use i + 1, so answer 96 is one of the large
    // ones.
    auto padding = [](int i) {
        return std::string(i % 97 == 0 ? 100u << 10 : static_cast<size_t>(i % 7) * 40, 'p');
    };
    std::vector<std::string> calls, answers;
    for (int i = 0; i < kBurst; ++i) {
        calls.push_back(R"({"id":)" + std::to_string(i) +
                        R"(,"guid":"frame@1","method":"fill","params":{"value":")" + padding(i) + R"("}})");
        answers.push_back(R"({"id":)" + std::to_string(i) + R"(,"result":{"s":")" + padding(i + 1) +
                          R"("}})");
    }
    // Sends interleave in both directions. A call goes binary when i is a multiple of 5 and an
    // answer when i is a multiple of 3. The ping goes out once, at i = 200.
    for (int i = 0; i < kBurst; ++i) {
        bot->send(calls[i], /*text=*/i % 5 != 0);
        server->send(answers[i], /*text=*/i % 3 != 0);
        if (i == kBurst / 2)
            asio::co_spawn(
                io,
                [server]() -> asio::awaitable<void> {
                    co_await server->ws.async_ping({}, asio::as_tuple(asio::use_awaitable));
                },
                asio::detached);
    }
    ASSERT_TRUE(pumpUntil(io, [&] {
        return server->received.size() == calls.size() && bot->received.size() == answers.size() &&
               pongs == 1;
    }));
    for (int i = 0; i < kBurst; ++i) {
        EXPECT_EQ(server->received[i].text, calls[i]) << i;
        EXPECT_EQ(server->received[i].isText, i % 5 != 0) << i;
        EXPECT_EQ(bot->received[i].text, answers[i]) << i;
        EXPECT_EQ(bot->received[i].isText, i % 3 != 0) << i;
    }
    EXPECT_TRUE(blocked.empty());

    // After the burst, a normal close still passes through to the browser.
    bot->closeWith(websocket::close_code::normal);
    ASSERT_TRUE(pumpUntil(io, [&] { return server->ended && bot->ended; }));
    EXPECT_EQ(server->closeReceived.code, websocket::close_code::normal);
}

// A bot that reads nothing must stall the relay's reading from the browser. Part of the 96 one-MiB
// messages therefore stays queued at the browser end.
TEST_F(RelayTest, ABotThatDoesNotReadHoldsTheBrowserBack) {
    browser.startAccepting();
    startRelay(browser.url());
    auto bot = connectBot(io, relay->endpoint(), {}, /*reading=*/false);
    ASSERT_TRUE(pumpUntil(io, [&] { return bot->open && !browser.peers.empty() && browser.peers[0]->open; }));
    auto& server = *browser.peers[0];
    const std::string chunk(1u << 20, 'x');
    constexpr int kMessages = 96;
    for (int i = 0; i < kMessages; ++i)
        server.send(R"({"id":)" + std::to_string(i) + R"(,"result":")" + chunk + R"("})");
    // Socket buffers and the relay's own queue take a part; the rest waits at the browser.
    pumpFor(io, 500ms);
    // unsent() counts queued messages plus the one being written, so above zero means the browser
    // could not write everything.
    EXPECT_GT(server.unsent(), 0u);

    bot->startReading();
    ASSERT_TRUE(pumpUntil(io, [&] { return bot->received.size() == kMessages; }));
    for (int i = 0; i < kMessages; ++i) {
        const std::string prefix = R"({"id":)" + std::to_string(i) + ",";
        EXPECT_EQ(bot->received[i].text.compare(0, prefix.size(), prefix), 0) << i;
        // Each message is the prefix, 10 characters of "result":", the 1 MiB chunk and a closing
        // quote and brace. The size is therefore chunk + prefix + 12.
        EXPECT_EQ(bot->received[i].text.size(), chunk.size() + prefix.size() + 12);
    }
}

// Reads Linux /proc/self/fd and counts descriptors whose link target starts with "socket:". A
// descriptor whose link cannot be read is skipped.
size_t openSockets() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

TEST_F(RelayTest, CloseEndsEverythingAndLeavesNoSocket) {
    browser.startAccepting();
    // Taken after accepting starts, so the browser's listening socket is part of the baseline.
    const size_t before = openSockets();
    startRelay(browser.url());
    auto bot = connectedBot();
    auto server = browser.peers.back();
    // A connection that has not yet sent its opening request is ended as well.
    tcp::socket idle(io);
    idle.connect(tcp::endpoint(asio::ip::address_v4::loopback(),
                               static_cast<uint16_t>(std::stoi(relay->endpoint().substr(15)))));
    pumpFor(io, 20ms);

    const auto port = static_cast<uint16_t>(std::stoi(relay->endpoint().substr(15)));
    relay->close();
    ASSERT_TRUE(pumpUntil(io, [&] { return bot->ended && server->ended; }));
    char byte;
    boost::system::error_code ec;
    // A non-blocking read: would_block means the connection is still open, and eof means the relay
    // closed it.
    ASSERT_TRUE(pumpUntil(io, [&] {
        idle.non_blocking(true);
        idle.read_some(asio::buffer(&byte, 1), ec);
        return ec && ec != asio::error::would_block;
    }));
    EXPECT_EQ(ec, asio::error::eof);

    tcp::socket late(io);
    late.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    // The relay's listener is closed as well, so a fresh connection is refused.
    EXPECT_EQ(ec, asio::error::connection_refused);

    // The test's own sockets and peers are closed so the count can return to the baseline.
    late.close();
    idle.close();
    bot->cut();
    server->cut();
    pumpFor(io, 50ms);
    EXPECT_EQ(openSockets(), before);
}

TEST(ProtocolRelayStart, RefusesATargetThatIsNotAWebSocketAddress) {
    asio::io_context io;
    for (const char* target : {"http://127.0.0.1:1/x", "wss://127.0.0.1:1/x", "not an address", ""}) {
        auto started = startProtocolRelay(io.get_executor(), {target, {}});
        ASSERT_FALSE(started) << target;
        EXPECT_NE(started.message().find("ws://"), std::string::npos);
    }
}

}  // namespace
}  // namespace velkarin::node_core

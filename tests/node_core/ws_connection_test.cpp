// The real WebSocket connection over loopback sockets: refused upgrades and peers that go silent.
#include "connection/ws_connection.hpp"

#include <gtest/gtest.h>

#include "http_fixture.hpp"

namespace velkarin::node_core {
namespace {

using namespace std::chrono_literals;

// What a connection reported, recorded by its handlers.
struct Events {
    bool opened = false;
    std::optional<unsigned> upgradeStatus;
    std::optional<int> closeCode;

    WsConnection::Handlers handlers() {
        WsConnection::Handlers h;
        h.onOpen = [this] { opened = true; };
        h.onUpgradeStatus = [this](unsigned status) { upgradeStatus = status; };
        h.onClose = [this](int code, std::string) { closeCode = code; };
        return h;
    }
};

WsOpenOptions options(std::chrono::milliseconds handshake, std::chrono::milliseconds idle) {
    WsOpenOptions o;
    o.handshakeTimeout = handshake;
    o.idleTimeout = idle;
    return o;
}

// Runs `io` until `done` holds or `limit` has passed; returns whether it held.
bool runUntil(asio::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        io.run_one_for(50ms);
        if (io.stopped()) io.restart();
    }
    return done();
}

TEST(WsConnection, AnUpgradeRefusedIsSeenAtOnceWhateverItsBody) {
    struct Case {
        const char* name;
        testing::FixtureResponse answer;
    };
    const Case cases[] = {
        {"401 without length, kept open", {.status = 401, .body = "anahtar geçersiz", .holdOpen = true}},
        {"502 without length, kept open", {.status = 502, .body = "", .holdOpen = true}},
        {"401 with its length", {.status = 401, .body = "anahtar geçersiz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::HttpFixture panel([&c](const testing::FixtureRequest&) { return c.answer; });
        asio::io_context io;
        Events events;
        const auto started = std::chrono::steady_clock::now();
        auto socket =
            openWebSocket(io.get_executor(), "ws://127.0.0.1:" + std::to_string(panel.port()) + "/ws", {},
                          events.handlers(), options(15000ms, 60000ms));
        // Far less than the opening limit: the attempt ends on the answer's head.
        ASSERT_TRUE(runUntil(
            io, [&] { return events.closeCode.has_value(); }, 8s));
        EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
        EXPECT_EQ(events.upgradeStatus, c.answer.status);
        EXPECT_FALSE(events.opened);
        EXPECT_EQ(events.closeCode, kCloseAbnormal);
    }
}

// A WebSocket peer on loopback that accepts one connection and then either reads (answering pings,
// as any live peer does) or stops reading altogether, like a panel gone without closing.
class Peer {
  public:
    Peer(asio::io_context& io, bool reads) : acceptor_(io, {asio::ip::make_address("127.0.0.1"), 0}) {
        asio::co_spawn(io, serve(reads), asio::detached);
    }
    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/ws";
    }

  private:
    asio::awaitable<void> serve(bool reads) {
        auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        ws_ = std::make_unique<websocket::stream<beast::tcp_stream>>(std::move(socket));
        auto [aec] = co_await ws_->async_accept(asio::as_tuple(asio::use_awaitable));
        if (aec || !reads) co_return;  // silent: the socket stays open, nothing is read
        for (;;) {
            beast::flat_buffer buffer;
            auto [rec, n] = co_await ws_->async_read(buffer, asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (rec) co_return;
        }
    }

    tcp::acceptor acceptor_;
    std::unique_ptr<websocket::stream<beast::tcp_stream>> ws_;
};

TEST(WsConnection, APeerThatStopsAnsweringCountsAsLost) {
    asio::io_context io;
    Peer peer(io, false);
    Events events;
    auto socket =
        openWebSocket(io.get_executor(), peer.url(), {}, events.handlers(), options(15000ms, 600ms));
    ASSERT_TRUE(runUntil(
        io, [&] { return events.opened; }, 10s));
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil(
        io, [&] { return events.closeCode.has_value(); }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - opened, 500ms);
    EXPECT_EQ(events.closeCode, kCloseAbnormal);
}

TEST(WsConnection, AQuietPeerThatAnswersPingsStaysConnected) {
    asio::io_context io;
    Peer peer(io, true);
    Events events;
    auto socket =
        openWebSocket(io.get_executor(), peer.url(), {}, events.handlers(), options(15000ms, 400ms));
    ASSERT_TRUE(runUntil(
        io, [&] { return events.opened; }, 10s));
    // Several idle periods without a message: the pings are answered, nothing closes.
    EXPECT_FALSE(runUntil(
        io, [&] { return events.closeCode.has_value(); }, 2500ms));
    EXPECT_TRUE(socket->isOpen());
    socket->close(1000, "bitti");
    ASSERT_TRUE(runUntil(
        io, [&] { return events.closeCode.has_value(); }, 10s));
    EXPECT_EQ(events.closeCode, 1000);
}

}  // namespace
}  // namespace velkarin::node_core

// The real WebSocket connection over loopback sockets: refused upgrades, peers that go silent,
// messages of every size; and the buffer messages are read into.
#include "connection/ws_connection.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "connection/message_buffer.hpp"

#include "http_fixture.hpp"

namespace velkarin::node_core {
namespace {

using namespace std::chrono_literals;

// What a connection reported, recorded by its handlers.
struct Events {
    bool opened = false;
    std::optional<unsigned> upgradeStatus;
    std::optional<int> closeCode;
    std::vector<std::string> messages;

    WsConnection::Handlers handlers() {
        WsConnection::Handlers h;
        h.onOpen = [this] { opened = true; };
        h.onMessage = [this](std::string_view text) { messages.emplace_back(text); };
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

// A peer that sends `messages` (each split into frames of at most `frameBytes`) and then
// waits for the close.
asio::awaitable<void> sendAll(tcp::acceptor& acceptor, std::vector<std::string> messages, size_t frameBytes) {
    auto socket = co_await acceptor.async_accept(asio::use_awaitable);
    websocket::stream<beast::tcp_stream> ws(std::move(socket));
    co_await ws.async_accept(asio::use_awaitable);
    ws.auto_fragment(true);
    ws.write_buffer_bytes(frameBytes);
    for (const auto& m : messages) co_await ws.async_write(asio::buffer(m), asio::use_awaitable);
    beast::flat_buffer buffer;
    auto [ec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    (void)ec;
    (void)n;
}

std::string pattern(size_t size, char seed) {
    std::string s(size, ' ');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (seed + i * 7 + i / 4093) % 26);
    return s;
}

TEST(WsConnection, MessagesOfEverySizeArriveWholeAndInOrderUpToTheLimit) {
    constexpr size_t kLimit = 5u << 20;
    struct Case {
        const char* name;
        size_t frameBytes;
    };
    // One frame per message, and messages in many frames (the buffer grows while one arrives).
    for (const Case c : {Case{"whole frames", kLimit * 2}, Case{"64 KiB frames", 64u << 10}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> sent = {
            "a", pattern(3u << 20, 1),   "b",    pattern(kLimit, 2), "", pattern(kKeptReadBufferBytes + 1, 3),
            "c", pattern(kLimit + 1, 4), "never"};
        asio::io_context io;
        tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
        asio::co_spawn(io, sendAll(acceptor, sent, c.frameBytes), asio::detached);
        Events events;
        auto o = options(15000ms, 60000ms);
        o.maxMessageBytes = kLimit;
        auto socket = openWebSocket(
            io.get_executor(), "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/ws",
            {}, events.handlers(), o);
        ASSERT_TRUE(runUntil(
            io, [&] { return events.closeCode.has_value(); }, 30s));
        // The message over the limit ends the connection; everything before it arrived as sent.
        ASSERT_EQ(events.messages.size(), 7u);
        for (size_t i = 0; i < events.messages.size(); ++i) {
            EXPECT_EQ(events.messages[i].size(), sent[i].size()) << i;
            EXPECT_TRUE(events.messages[i] == sent[i]) << i;
        }
        EXPECT_FALSE(socket->isOpen());
    }
}

TEST(MessageBuffer, KeepsWhatIsCommittedInOrderAndRefusesMoreThanItsLimit) {
    MessageBuffer buffer(100, 10);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.max_size(), 100u);
    auto room = buffer.prepare(60);
    ASSERT_EQ(room.size(), 60u);
    std::memcpy(room.data(), pattern(60, 0).data(), 60);
    buffer.commit(40);  // only what was read counts
    EXPECT_EQ(buffer.size(), 40u);
    buffer.consume(30);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer.data().data()), buffer.size()),
              pattern(60, 0).substr(30, 10));
    // Past the end of the block: the unread bytes move to the front.
    room = buffer.prepare(85);
    std::memcpy(room.data(), pattern(85, 5).data(), 85);
    buffer.commit(85);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer.data().data()), buffer.size()),
              pattern(60, 0).substr(30, 10) + pattern(85, 5));
    EXPECT_THROW(buffer.prepare(6), std::length_error);
    buffer.consume(1000);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.prepare(100).size(), 100u);
    buffer.commit(100);
    buffer.settle();
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.prepare(1).size(), 1u);
}

}  // namespace
}  // namespace velkarin::node_core

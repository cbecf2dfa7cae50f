/*
 * Runs a WebSocket client that connects to the loopback port and writes each frame back with its
 * text or binary flag kept, on a private io_context driven by one thread.
 */
#include "echo_peer.hpp"

namespace velkarin::bench {

namespace {

asio::awaitable<void> echo(uint16_t port) {
    websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
    co_await beast::get_lowest_layer(ws).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::use_awaitable);
    co_await ws.async_handshake("127.0.0.1", "/", asio::use_awaitable);
    beast::flat_buffer frame;
    for (;;) {
        frame.clear();
        auto [ec, n] = co_await ws.async_read(frame, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) co_return;  // closed by the panel side: the measurement is over
        ws.text(ws.got_text());
        co_await ws.async_write(frame.data(), asio::use_awaitable);
    }
}

}  // namespace

EchoPeer::EchoPeer(uint16_t port) {
    asio::co_spawn(io_, echo(port), asio::detached);
    // The coroutine is spawned first so run() finds work; run() returns once echo ends, which is
    // what the destructor's join waits for.
    thread_ = std::thread([this] { io_.run(); });
}

EchoPeer::~EchoPeer() {
    thread_.join();
}

}  // namespace velkarin::bench

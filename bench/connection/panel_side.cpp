#include "panel_side.hpp"

#include <stdexcept>

#include "velkarin/common/json.hpp"

namespace velkarin::bench {

namespace {

constexpr std::string_view kWelcome = R"({"t":"welcome","deviceId":"d","level":"read"})";

std::string typeOf(const beast::flat_buffer& frame) {
    auto parsed = common::parseJson(
        std::string_view(static_cast<const char*>(frame.data().data()), frame.data().size()));
    // Anything but a JSON object with a string "t" yields an empty type, which matches no expected
    // type.
    if (!parsed || !parsed->is_object()) return {};
    auto type = common::stringMember(parsed->get_object(), "t");
    return type ? std::string(*type) : std::string();
}

}  // namespace

tcp::acceptor loopbackListener(const asio::any_io_executor& executor) {
    // Port 0 lets the system pick a free port; callers read it back from local_endpoint().
    return tcp::acceptor(executor, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
}

asio::awaitable<PanelSocket> acceptPeer(tcp::acceptor& listener, bool device) {
    PanelSocket socket(co_await listener.async_accept(asio::use_awaitable));
    // As a panel's server does for its WebSockets (they carry small interactive frames): no frame
    // waits for an earlier one to be acknowledged.
    socket.next_layer().socket().set_option(tcp::no_delay(true));
    beast::flat_buffer buffer;
    http::request<http::empty_body> upgrade;
    co_await http::async_read(socket.next_layer(), buffer, upgrade, asio::use_awaitable);
    // Only device connections must ask for the devices path and send a bearer token; other peers
    // are accepted on any target.
    if (device) {
        if (upgrade.target() != "/api/devices/ws")
            throw std::runtime_error("device asked for " + std::string(upgrade.target()));
        if (!upgrade[http::field::authorization].starts_with("Bearer "))
            throw std::runtime_error("device sent no bearer token");
    }
    co_await socket.async_accept(upgrade, asio::use_awaitable);
    socket.text(true);
    co_return socket;
}

asio::awaitable<void> greetDevice(PanelSocket& socket) {
    beast::flat_buffer frame;
    co_await socket.async_read(frame, asio::use_awaitable);
    if (const auto type = typeOf(frame); type != "hello")
        throw std::runtime_error("the device's first message was not hello but \"" + type + "\"");
    co_await socket.async_write(asio::buffer(kWelcome), asio::use_awaitable);
}

asio::awaitable<std::chrono::nanoseconds> timeRoundTrips(PanelSocket& socket, std::string_view request,
                                                         std::string_view answerType, int count) {
    beast::flat_buffer frame;
    const auto begin = std::chrono::steady_clock::now();
    // The time covers all `count` exchanges and any frames skipped in between; with count 0
    // nothing is sent and the result is near zero.
    for (int i = 0; i < count; ++i) {
        co_await socket.async_write(asio::buffer(request), asio::use_awaitable);
        // Frames of other types are the peer's own business (a real panel handles them elsewhere).
        do {
            frame.clear();
            co_await socket.async_read(frame, asio::use_awaitable);
        } while (typeOf(frame) != answerType);
    }
    co_return std::chrono::steady_clock::now() - begin;
}

asio::awaitable<void> closePeer(PanelSocket& socket) {
    auto [ec] =
        co_await socket.async_close(websocket::close_code::normal, asio::as_tuple(asio::use_awaitable));
    (void)ec;  // a peer that already went away needs no close
}

}  // namespace velkarin::bench

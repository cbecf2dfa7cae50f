/*
 * Answers requests the way a browser extension would. The coroutine connects to the loopback port
 * at `target` and parses the fixed snapshot once. For each incoming frame that is a JSON object of
 * type "req", it writes back a "res" with the same id, ok true and that snapshot. The io_context
 * runs on the object's own thread until the connection ends.
 */
#include "extension_peer.hpp"

#include "velkarin/common/json.hpp"

namespace velkarin::bench {

namespace {

namespace json = common::json;

// A small page: a few elements, as the hard floor reads them.
constexpr std::string_view kSnapshot =
    R"({"url":"https://shop.test/","title":"Mağaza","elements":[{"i":1,"type":"text","name":"Ara"},)"
    R"({"i":2,"type":"password","name":"Şifre"},{"i":3,"type":"button","name":"Sepete ekle"}]})";

asio::awaitable<void> answer(uint16_t port, std::string target) {
    websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
    co_await beast::get_lowest_layer(ws).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::use_awaitable);
    co_await ws.async_handshake("127.0.0.1", target, asio::use_awaitable);
    const json::value snapshot = json::parse(kSnapshot);
    beast::flat_buffer frame;
    for (;;) {
        frame.clear();
        auto [ec, n] = co_await ws.async_read(frame, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) co_return;  // closed by the other side: the measurement is over
        auto request = common::parseJson(beast::buffers_to_string(frame.data()));
        // Frames that are not JSON objects, or not requests, get no reply; the loop just reads the
        // next one.
        if (!request || !request->is_object()) continue;
        const auto& r = request->get_object();
        if (common::stringMember(r, "type") != "req") continue;
        const std::string reply = common::stringifyJson(
            json::object{{"type", "res"}, {"id", r.at("id")}, {"ok", true}, {"data", snapshot}});
        ws.text(true);
        co_await ws.async_write(asio::buffer(reply), asio::use_awaitable);
    }
}

}  // namespace

ExtensionPeer::ExtensionPeer(uint16_t port, std::string target) {
    asio::co_spawn(io_, answer(port, std::move(target)), asio::detached);
    // Spawned before run() so the loop has work; joining in the destructor waits for the coroutine
    // to end.
    thread_ = std::thread([this] { io_.run(); });
}

ExtensionPeer::~ExtensionPeer() {
    thread_.join();
}

}  // namespace velkarin::bench

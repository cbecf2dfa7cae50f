/*
 * Implements a blocking WebSocket device client on its own `io_context`. Each public call wraps
 * one coroutine in `run`, which spawns it, drives the loop until it finishes and rethrows whatever
 * it threw. `connect` must succeed before the other calls, because they all share `ws_` and
 * `buffer_`. Each operation gets its time limit from the TCP stream's expiry, which is set just
 * before it.
 */
#include "test_device.hpp"

#include <stdexcept>

namespace velkarin::testing {

namespace json = boost::json;

template <typename Body>
void TestDevice::run(Body body) {
    std::exception_ptr failure;
    // The completion handler only records the exception; capturing `failure` by reference holds
    // because `run` does not return until `io_.run()` has finished the coroutine.
    asio::co_spawn(io_, std::move(body), [&](std::exception_ptr e) { failure = e; });
    // A previous `run` leaves `io_` stopped, and without `restart` the next `io_.run()` would
    // return at once without running the new coroutine.
    io_.restart();
    io_.run();
    if (failure) std::rethrow_exception(failure);
}

int TestDevice::connect(const std::optional<std::string>& token) {
    int status = 0;
    run([&]() -> asio::awaitable<void> {
        auto& tcpStream = beast::get_lowest_layer(ws_);
        tcpStream.expires_after(std::chrono::seconds(10));
        co_await tcpStream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_),
                                         asio::use_awaitable);
        ws_.set_option(websocket::stream_base::decorator([token](websocket::request_type& request) {
            if (token) request.set(http::field::authorization, "Bearer " + *token);
        }));
        // The read limit is raised to 200 MiB so that 20 MiB test messages and their JSON wrapping
        // fit in one message.
        ws_.read_message_max(200 * 1024 * 1024);
        websocket::response_type response;
        auto [ec] = co_await ws_.async_handshake(response, "127.0.0.1:" + std::to_string(port_),
                                                 "/api/devices/ws", asio::as_tuple(asio::use_awaitable));
        // `upgrade_declined` means the devpanel answered with an HTTP status other than 101, which
        // is returned as the result rather than thrown; any other failure propagates.
        if (ec && ec != websocket::error::upgrade_declined) throw boost::system::system_error(ec);
        status = static_cast<int>(response.result_int());
    });
    return status;
}

void TestDevice::hello(const std::string& name) {
    sendText(json::serialize(json::object{
        {"t", "hello"}, {"name", name}, {"platform", "linux"}, {"arch", "x64"}, {"version", "0.0.1"}}));
}

void TestDevice::sendText(const std::string& text, bool binary) {
    run([&]() -> asio::awaitable<void> {
        // The write gets 60 seconds, which gives room for the 20 MiB messages.
        beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(60));
        ws_.binary(binary);
        co_await ws_.async_write(asio::buffer(text), asio::use_awaitable);
    });
}

json::value TestDevice::read(std::chrono::milliseconds timeout) {
    json::value message;
    run([&]() -> asio::awaitable<void> {
        beast::get_lowest_layer(ws_).expires_after(timeout);
        co_await ws_.async_read(buffer_, asio::use_awaitable);
        message = json::parse(beast::buffers_to_string(buffer_.data()));
        // Emptying the buffer keeps the next read from appending to this message.
        buffer_.consume(buffer_.size());
    });
    return message;
}

json::value TestDevice::readUntil(const std::string& type) {
    for (;;) {
        // A message that is not a JSON object throws here through `as_object`; messages of other
        // types are dropped, except that a ping is answered.
        json::value message = read();
        const auto* t = message.as_object().if_contains("t");
        if (t && *t == type.c_str()) return message;
        if (t && *t == "ping") sendText(R"({"t":"pong"})");
    }
}

int TestDevice::waitForEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        boost::system::error_code ec;
        json::value message;
        run([&]() -> asio::awaitable<void> {
            // The deadline is fixed before the loop, so answering pings cannot extend the total
            // wait past `timeout`.
            beast::get_lowest_layer(ws_).expires_at(deadline);
            std::tie(ec, std::ignore) = co_await ws_.async_read(buffer_, asio::as_tuple(asio::use_awaitable));
            if (!ec) {
                message = json::parse(beast::buffers_to_string(buffer_.data()));
                buffer_.consume(buffer_.size());
            }
        });
        // `closed` means a close frame arrived, so its code is reported.
        if (ec == websocket::error::closed) return ws_.reason().code;
        if (ec == beast::error::timeout) throw std::runtime_error("the connection did not end in time");
        // Any other read error counts as an end without a close frame and is reported as 1006.
        if (ec) return 1006;
        const auto* t = message.as_object().if_contains("t");
        if (t && *t == "ping") sendText(R"({"t":"pong"})");
    }
}

}  // namespace velkarin::testing

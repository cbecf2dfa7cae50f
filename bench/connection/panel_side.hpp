#pragma once
// The panel's side of a device WebSocket, reduced to what the connection benchmarks need: accept
// one peer on a loopback listener, greet a device, and time sequential request/answer round trips.
// The same code drives the baseline echo peer and the real device node, so any difference in the
// measured rates comes from the peer.
//
// Failures (a peer that closes or sends no hello) throw
// std::runtime_error: a benchmark has no way to go on without its peer.
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::bench {

using PanelSocket = websocket::stream<beast::tcp_stream>;

//! A listener on 127.0.0.1 with a port chosen by the system.
tcp::acceptor loopbackListener(const asio::any_io_executor& executor);

//! Accepts the next connection on `listener` and its WebSocket upgrade. A `device` upgrade must
//! ask for /api/devices/ws with a bearer token (any token is accepted).
asio::awaitable<PanelSocket> acceptPeer(tcp::acceptor& listener, bool device);

//! Waits for the device's hello and answers it with a welcome at level "read".
asio::awaitable<void> greetDevice(PanelSocket& socket);

//! Sends `request` and waits for a text frame whose JSON member "t" is `answerType` (skipping any
//! other frame), `count` times one after the other; returns the time all of them took.
asio::awaitable<std::chrono::nanoseconds> timeRoundTrips(PanelSocket& socket, std::string_view request,
                                                         std::string_view answerType, int count);

//! A normal close (1000), ignoring a peer that has already gone.
asio::awaitable<void> closePeer(PanelSocket& socket);

namespace detail {
// Keeps the outcome of `op` (its value or its exception) so that a failure ends the race at once
// instead of waiting for the deadline.
template <typename T, typename Slot>
asio::awaitable<void> settle(asio::awaitable<T> op, std::optional<Slot>& value, std::exception_ptr& failure) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(op);
            value.emplace();
        } else {
            value.emplace(co_await std::move(op));
        }
    } catch (...) {
        failure = std::current_exception();
    }
}
}  // namespace detail

//! Runs `op`, throwing std::runtime_error naming `what` when it takes longer than `limit`: a peer
//! that never comes must end the benchmark, not hang it.
template <typename T>
asio::awaitable<T> withinTime(asio::awaitable<T> op, std::chrono::seconds limit, std::string what) {
    using namespace asio::experimental::awaitable_operators;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr failure;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto first =
        co_await (detail::settle(std::move(op), value, failure) || timer.async_wait(asio::use_awaitable));
    if (first.index() == 1)
        throw std::runtime_error(what + " took more than " + std::to_string(limit.count()) + " s");
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace velkarin::bench

#pragma once
// The panel's side of a device WebSocket, reduced to what the connection benchmarks need: accept
// one peer on a loopback listener, greet a device, and time sequential request/answer round trips.
// The same code drives the baseline echo peer and the real device node, so any difference in the
// measured rates comes from the peer.
//
// Failures (a peer that closes or sends no hello) throw std::runtime_error: a benchmark has no way
// to go on without its peer.
#include <chrono>
#include <string_view>

#include "velkarin/common/asio.hpp"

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

}  // namespace velkarin::bench

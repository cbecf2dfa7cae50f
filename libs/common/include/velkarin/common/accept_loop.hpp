#pragma once
// Serving a listening socket: every accepted connection is handed over until the server closes.
#include <functional>

#include "velkarin/common/asio.hpp"

namespace velkarin::common {

//! Accepts on `acceptor` until `closed()` is true, handing each connection to `admit`, which starts
//! its own work. A failed accept (running out of descriptors passes) waits 100 ms before the next
//! try instead of spinning. The caller keeps `acceptor` alive while this runs.
asio::awaitable<void> acceptEach(tcp::acceptor& acceptor, std::function<bool()> closed,
                                 std::function<void(tcp::socket)> admit);

}  // namespace velkarin::common

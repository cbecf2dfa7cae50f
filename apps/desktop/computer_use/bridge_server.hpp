#pragma once
// The loopback bridge: an HTTP/1.1 server on 127.0.0.1 through which the device node opens links,
// takes screenshots and drives the pointer and keyboard. It listens on a port the system picks and
// answers only requests that carry the bearer token made afresh at every start. One request per
// connection; connections are served concurrently on the runtime, and the blocking work
// (captures, actions) runs on the blocking pool so it never stalls the runtime's threads.
//
// The bridge lives until the process ends: there is no stop. A failed accept that is not a passing
// shortage (descriptors, memory, a connection aborted before it was taken) ends it.
#include <chrono>
#include <memory>
#include <string>

#include "computer_use/bridge_info.hpp"
#include "computer_use/bridge_wire.hpp"
#include "computer_use/computer_use.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

struct BridgeOptions {
    //! The limit on each single read: a silent client is dropped after it in the header phase; in
    //! the body phase the body is then taken as received so far.
    std::chrono::milliseconds read_limit{5000};
};

//! 64 lowercase hexadecimal digits from 32 bytes of /dev/urandom, or the system's error text.
common::Result<std::string> generate_bridge_token();

//! Makes the token, binds 127.0.0.1:0 and starts the accept loop on `runtime`; blocking work goes
//! to `blocking`. Errors: the token's, "Masaüstü köprüsü dinlenemedi: {error}", or the system's
//! text when the bound address cannot be read.
[[nodiscard]] common::Result<BridgeInfo> start_bridge_server(asio::any_io_executor runtime,
                                                             asio::any_io_executor blocking,
                                                             std::shared_ptr<ComputerUse> cu,
                                                             BridgeOptions options = {});

//! Serves one accepted connection to its end (one request, at most one answer, then close).
asio::awaitable<void> handle_bridge_conn(std::shared_ptr<ComputerUse> cu, asio::any_io_executor blocking,
                                         tcp::socket socket, std::string token, BridgeOptions options);

//! Writes the head, then the body; a failed write is ignored.
asio::awaitable<void> write_http_json(tcp::socket& socket, unsigned status, std::string_view reason,
                                      std::string_view body);

}  // namespace velkarin::desktop

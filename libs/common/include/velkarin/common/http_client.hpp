#pragma once
// The node's HTTP client, for every outside HTTP call: pairing, the desktop bridge, key checks,
// quota reads and the office tool client.
//
// - http and https; TLS peers are verified against the system CA store with a host-name check and
//   SNI (an extra CA file can be trusted, for tests and private panels).
// - One time limit covers the whole exchange: resolving, connecting, the TLS handshake, sending and
//   reading the whole answer.
// - Redirects are never followed: a 3xx answer is returned as it is.
// - The answer body is either collected whole (up to `maxBodyBytes`) or handed over chunk by chunk.
// - A connect-to table (VELKARIN_CONNECT_TO) may send the connection for a host and port to another
//   address and port, like curl's --connect-to: the Host header, SNI and certificate check still
//   use the address's own host name. A test and proxy aid.
// - An abort signal may end the exchange at any moment, like the time limit.
// Failures (bad address, refused connection, TLS failure, time limit, abort, over-long body) are
// error values whose message names the reason.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::common {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;  //!< absolute http:// or https:// address
    HttpHeaders headers{};
    std::string body{};
    std::chrono::milliseconds timeout{15000};  //!< limit of the whole exchange
    std::optional<std::string> extraCaFile{};  //!< PEM file trusted besides the system store
    size_t maxBodyBytes = 64u << 20;           //!< larger answers fail (whole-body mode only)
    //! When set, the body is streamed to it chunk by chunk and `HttpResponse::body` stays empty.
    std::function<void(std::string_view)> onBodyChunk{};
    //! Streaming only: called with the status and headers before the first body chunk.
    std::function<void(const HttpResponse&)> onHead{};
    //! Ends the exchange at once when it fires (the failure reads "aborted").
    std::optional<AbortSignal> abort{};
};

struct HttpResponse {
    unsigned status = 0;
    HttpHeaders headers;
    std::string body;

    bool success() const { return status >= 200 && status < 300; }
    //! The first header of that name (case-insensitive), if any.
    std::optional<std::string_view> header(std::string_view name) const;
    //! The body parsed as JSON, or nothing when it is not JSON.
    std::optional<json::value> jsonBody() const;
};

//! Performs one exchange on the caller's event loop.
asio::awaitable<Result<HttpResponse>> httpFetch(HttpRequest request);

//! Performs one exchange on a private event loop, for callers outside any loop (the command line).
Result<HttpResponse> httpFetchSync(HttpRequest request);

//! A replaceable synchronous client, for callers that let tests substitute the transport.
using HttpFetchFn = std::function<Result<HttpResponse>(HttpRequest)>;

//! The PEM file named by VELKARIN_EXTRA_CA_CERTS, trusted besides the system store (a private
//! panel's CA, or the test CA), or nothing when the variable is unset or empty.
std::optional<std::string> extraCaFromEnvironment();

//! One entry of the connect-to table: connections for `host`:`port` go to `toHost`:`toPort`.
struct ConnectTo {
    std::string host;  //!< lower case, IPv6 without brackets
    std::string port;
    std::string toHost;
    std::string toPort;
};

//! Parses "HOST:PORT:ADDRESS:PORT" entries separated by commas (IPv6 literals in brackets).
//! Malformed entries are left out.
std::vector<ConnectTo> parseConnectTo(std::string_view text);

//! The table in VELKARIN_CONNECT_TO (empty when unset).
std::vector<ConnectTo> connectToFromEnvironment();

//! Builds a JSON POST: content-type application/json and the compact body text.
HttpRequest jsonPost(std::string url, const json::value& body);

}  // namespace velkarin::common

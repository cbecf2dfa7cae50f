#pragma once
// Splitting absolute http(s)/ws(s) addresses into the parts a connection needs.
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::common {

struct ParsedUrl {
    std::string scheme;  //!< lower case: "http", "https", "ws", "wss", …
    std::string host;    //!< lower case; IPv6 literals keep their brackets ("[::1]")
    std::string port;    //!< explicit port, or empty when the address gives none
    std::string target;  //!< path and query, "/" when empty; never the fragment
    bool hasUserInfo = false;

    //! The port to connect to: the explicit one, else the scheme's default (80/443).
    std::string effectivePort() const;
    //! The host without IPv6 brackets, as a resolver or TLS name check wants it.
    std::string bareHost() const;
    //! "scheme://host[:port]" with a default port left out.
    std::string origin() const;
    //! Whether the scheme is one carried over TLS (https, wss).
    bool secure() const { return scheme == "https" || scheme == "wss"; }
};

//! Parses an absolute URL; the error message is the parser's wording.
Result<ParsedUrl> parseUrl(std::string_view text);

//! "localhost", "127.0.0.1", "[::1]" (and "::1").
bool isLoopbackHost(std::string_view host);

}  // namespace velkarin::common

#pragma once
// Sites a bot may reach, as declared in its manifest. A site is an origin without path:
//   https://host[:port]            any host; the port is kept only when it is not 443
//   https://*.domain[:port]        every subdomain of `domain` (at any depth) but not the domain
//                                  itself; the domain holds a dot and is no IPv6 literal
//   http://localhost[:port], http://127.0.0.1[:port], http://[::1][:port]
//                                  plain HTTP only for local test pages; port kept unless 80
// Scheme and host are lower-cased. User information, a query, a fragment and any path other than
// "/" make a site invalid, as do hosts outside ASCII letters, digits, '-', '_' and dots.
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::protocol {

//! The normalised origin of `site`, or the problem message for an invalid one.
[[nodiscard]] common::Result<std::string> normalizeBotSite(std::string_view site);

}  // namespace velkarin::protocol

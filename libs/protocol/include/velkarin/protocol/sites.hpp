#pragma once
// Sites a bot may reach, as declared in its manifest. A site is an origin without path:
//   https://host[:port]            any host; the port is kept only when it is not 443
//   https://*.domain[:port]        every subdomain of `domain` (at any depth) but not the domain
//                                  itself; the domain holds a dot and is no IPv6 literal
//   http://localhost[:port], http://127.0.0.1[:port], http://[::1][:port]
//                                  plain HTTP only for local test pages; port kept unless 80
// Scheme and host are lower-cased. User information, a query, a fragment and any path other than
// "/" make a site invalid, as do hosts outside ASCII letters, digits, '-', '_' and dots. IPv6
// literals are written in their shortest form (lower-case hex groups, the longest run of zero
// groups as "::"), the form browsers give in addresses.
//
// Matching an address against sites: ws: counts as http: and wss: as https:; other schemes never
// match. The port is the address's own or the scheme's default (443 for https and wss, 80
// otherwise). An exact site matches the same scheme, host (case-insensitive) and port; a wildcard
// site matches only https: on its own port, when the host ends with "." and the site's domain.
// The same rules exist as a JavaScript module for the bot runner (js/bot_sites.mjs); one table of
// cases (tests/bots/site_cases.json) holds both to them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::protocol {

//! The normalised origin of `site`, or the problem message for an invalid one.
[[nodiscard]] common::Result<std::string> normalizeBotSite(std::string_view site);

//! Whether the absolute address `url` is admitted by `sites` (each normalised here; invalid ones
//! admit nothing). An address that does not parse is never admitted.
[[nodiscard]] bool isAllowedBotUrl(std::string_view url, const std::vector<std::string>& sites);

//! Whether a tunnel to `host`:`port` (no scheme) is admitted: it is when it would be as https: or as
//! http:. `host` is a name, an IPv4 address or an IPv6 literal with or without brackets; anything
//! else, and a port outside 1..65535, is never admitted.
[[nodiscard]] bool isAllowedBotHostPort(std::string_view host, uint32_t port,
                                        const std::vector<std::string>& sites);

}  // namespace velkarin::protocol

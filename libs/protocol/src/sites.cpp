/*
 * Decides whether a bot may reach a URL, or a host and port, by checking it against a list of
 * allowed sites written as origins. normalizeBotSite checks each site with parseOrigin, allows
 * HTTP only for loopback hosts and allows wildcards only on HTTPS. For every query, admitted
 * rebuilds a SiteRule from each listed site and compares scheme, host and port. Both kinds of
 * query first rewrite IPv6 literals through ipv6Text into their shortest bracketed text, so
 * differently written addresses of the same host compare equal.
 */
#include "velkarin/protocol/sites.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

#include "velkarin/common/url.hpp"
#include "velkarin/common/utf8.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

// ASCII-only lower-casing; bytes outside A–Z, including UTF-8 bytes, pass through unchanged.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

// Only `s` is lower-cased, so `prefix` must already be lower-case to match.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(s[i]) != prefix[i]) return false;
    }
    return true;
}

// A DNS-like name or dotted IPv4 address: non-empty labels of letters, digits, '-' and '_'.
bool isHostName(std::string_view host) {
    // Every label is checked, including the last, so "a..b", ".a" and "a." are refused because
    // they contain an empty label. Upper-case letters fail, so callers lower-case the host first.
    if (host.empty()) return false;
    size_t start = 0;
    while (true) {
        const size_t dot = host.find('.', start);
        const auto label =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63) return false;
        for (char c : label) {
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The shortest text of an IPv6 address (without brackets): lower-case hex groups without leading
// zeros, the first longest run of two or more zero groups written as "::". IPv4-embedded forms are
// written as hex groups too, as browsers write them.
std::optional<std::string> ipv6Text(std::string_view text) {
    // inet_pton needs a NUL-terminated string, hence the copy.
    const std::string inner(text);
    in6_addr addr{};
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return std::nullopt;
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = (unsigned{addr.s6_addr[2 * i]} << 8) | addr.s6_addr[2 * i + 1];
    // Starting runLength at 1 means only runs of two or more zero groups can replace it. The
    // strict `>` keeps the first of two equally long runs. Example: 2001:db8:0:0:1:0:0:1 has runs
    // at 2 and 5, both of length 2, so the text becomes "2001:db8::1:0:0:1".
    int runStart = -1, runLength = 1;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int end = i;
        while (end < 8 && groups[end] == 0) ++end;
        if (end - i > runLength) runStart = i, runLength = end - i;
        i = end;
    }
    std::string out;
    char hex[8];
    for (int i = 0; i < 8; ++i) {
        // A run at the start writes "::" because no group before it has written a ':'. A run
        // elsewhere adds one ':' after the previous group's separator. Skipping to the run's end
        // also drops the trailing separator, so "1::" and "::" come out right.
        if (i == runStart) {
            out += i == 0 ? "::" : ":";
            i += runLength - 1;
            continue;
        }
        auto [end, ec] = std::to_chars(hex, hex + sizeof hex, groups[i], 16);
        out.append(hex, end);
        if (i != 7) out += ':';
    }
    return out;
}

// The canonical text of a bracketed IPv6 literal, or nothing.
std::optional<std::string> ipv6Literal(std::string_view bracketed) {
    // The caller must pass text that begins with '[' and ends with ']'. The brackets are stripped
    // without being checked.
    auto text = ipv6Text(bracketed.substr(1, bracketed.size() - 2));
    if (!text) return std::nullopt;
    return "[" + *text + "]";
}

struct Origin {
    std::string scheme;
    std::string host;  // lower-case; IPv6 in brackets; a wildcard keeps its "*." prefix
    std::string port;  // empty for the scheme's default
};

// Only the bare origin is accepted: a scheme, a host and an optional port, with at most a single
// trailing "/". Userinfo, paths, queries and fragments are refused.
std::optional<Origin> parseOrigin(std::string_view site) {
    Origin o;
    if (startsWithNoCase(site, "https://")) {
        o.scheme = "https";
        site.remove_prefix(8);
    } else if (startsWithNoCase(site, "http://")) {
        o.scheme = "http";
        site.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    const size_t authorityEnd = site.find_first_of("/?#\\");
    const std::string_view authority = site.substr(0, authorityEnd);
    if (authorityEnd != std::string_view::npos && site.substr(authorityEnd) != "/") return std::nullopt;
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view rest = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            port = rest.substr(1);
        }
        auto literal = ipv6Literal(host);
        if (!literal) return std::nullopt;
        o.host = *literal;
    } else {
        // In a non-bracketed host, the first colon splits off the port. A colon followed by
        // nothing leaves the default port.
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        o.host = lowered(host);
        const bool wildcard = o.host.starts_with("*.");
        if (!isHostName(wildcard ? std::string_view(o.host).substr(2) : std::string_view(o.host)))
            return std::nullopt;
    }
    if (!port.empty()) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
        const unsigned defaultPort = o.scheme == "https" ? 443 : 80;
        if (value != defaultPort) o.port = std::to_string(value);
    }
    return o;
}

// A site ready for matching; `host` is the wildcard's domain when `wildcard`.
struct SiteRule {
    std::string scheme;
    std::string host;
    bool wildcard = false;
    uint32_t port = 0;
};

uint32_t defaultPortOf(std::string_view scheme) {
    return scheme == "https" ? 443 : 80;
}

// A listed site that fails normalizeBotSite produces no rule, and admitted then skips it.
std::optional<SiteRule> siteRule(const std::string& site) {
    auto normal = normalizeBotSite(site);
    if (!normal) return std::nullopt;
    auto origin = parseOrigin(*normal);
    if (!origin) return std::nullopt;
    SiteRule rule;
    rule.scheme = origin->scheme;
    rule.wildcard = origin->host.starts_with("*.");
    rule.host = rule.wildcard ? origin->host.substr(2) : origin->host;
    rule.port =
        origin->port.empty() ? defaultPortOf(rule.scheme) : static_cast<uint32_t>(std::stoul(origin->port));
    return rule;
}

// `scheme` is "http" or "https"; `host` lower-case, IPv6 in canonical brackets.
bool admitted(std::string_view scheme, std::string_view host, uint32_t port,
              const std::vector<std::string>& sites) {
    for (const auto& site : sites) {
        const auto rule = siteRule(site);
        if (!rule || rule->port != port) continue;
        // A wildcard matches only HTTPS and needs at least one label before its domain.
        // "*.example.com" admits "a.example.com" but refuses "example.com" and "badexample.com".
        if (rule->wildcard) {
            if (scheme == "https" && host.size() > rule->host.size() + 1 && host.ends_with(rule->host) &&
                host[host.size() - rule->host.size() - 1] == '.')
                return true;
        } else if (rule->scheme == scheme && rule->host == host) {
            return true;
        }
    }
    return false;
}

}  // namespace

// WebSocket schemes are checked as their HTTP counterparts: ws as http and wss as https.
bool isAllowedBotUrl(std::string_view url, const std::vector<std::string>& sites) {
    auto parsed = common::parseUrl(url);
    if (!parsed) return false;
    std::string scheme = parsed->scheme;
    if (scheme == "ws") scheme = "http";
    if (scheme == "wss") scheme = "https";
    if (scheme != "http" && scheme != "https") return false;
    std::string host = parsed->host;
    if (host.starts_with('[')) {
        auto literal = ipv6Literal(host);
        if (!literal) return false;
        host = *literal;
    }
    const uint32_t port =
        parsed->port.empty() ? defaultPortOf(scheme) : static_cast<uint32_t>(std::stoul(parsed->port));
    return admitted(scheme, host, port, sites);
}

// A port outside 1–65535 is refused before any host check.
bool isAllowedBotHostPort(std::string_view host, uint32_t port, const std::vector<std::string>& sites) {
    if (port < 1 || port > 65535) return false;
    std::string canonical;
    if (host.starts_with('[') && host.ends_with(']') && host.size() > 2) {
        auto literal = ipv6Literal(host);
        if (!literal) return false;
        canonical = *literal;
    } else if (host.find(':') != std::string_view::npos) {
        auto text = ipv6Text(host);
        if (!text) return false;
        canonical = "[" + *text + "]";
    } else {
        canonical = lowered(host);
        if (!isHostName(canonical)) return false;
    }
    // No scheme is given here, so the host and port are admitted if either an HTTPS or an HTTP
    // rule matches.
    return admitted("https", canonical, port, sites) || admitted("http", canonical, port, sites);
}

common::Result<std::string> normalizeBotSite(std::string_view site) {
    // The refused site is shortened to 80 code points before it goes into the error text.
    auto invalid = [&] { return common::fail(texts::invalidSite(common::cutToCodePoints(site, 80))); };
    auto origin = parseOrigin(site);
    if (!origin) return invalid();
    const bool wildcard = origin->host.starts_with("*.");
    if (wildcard) {
        // One wildcard label over a domain of at least two labels, on HTTPS only.
        const std::string_view domain = std::string_view(origin->host).substr(2);
        if (origin->scheme != "https" || domain.find('.') == std::string_view::npos) return invalid();
    }
    if (origin->scheme == "http" && origin->host != "localhost" && origin->host != "127.0.0.1" &&
        origin->host != "[::1]") {
        return invalid();
    }
    std::string out = origin->scheme + "://" + origin->host;
    if (!origin->port.empty()) out += ":" + origin->port;
    return out;
}

}  // namespace velkarin::protocol

#include "velkarin/protocol/sites.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <optional>

#include "velkarin/common/utf8.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lower(c);
    return out;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(s[i]) != prefix[i]) return false;
    }
    return true;
}

// A DNS-like name or dotted IPv4 address: non-empty labels of letters, digits, '-' and '_'.
bool isHostName(std::string_view host) {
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

// The canonical text of a bracketed IPv6 literal, or nothing.
std::optional<std::string> ipv6Literal(std::string_view bracketed) {
    const std::string inner(bracketed.substr(1, bracketed.size() - 2));
    in6_addr addr{};
    if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return std::nullopt;
    char buf[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &addr, buf, sizeof buf)) return std::nullopt;
    return "[" + std::string(buf) + "]";
}

struct Origin {
    std::string scheme;
    std::string host;  // lower-case; IPv6 in brackets; a wildcard keeps its "*." prefix
    std::string port;  // empty for the scheme's default
};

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

}  // namespace

common::Result<std::string> normalizeBotSite(std::string_view site) {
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

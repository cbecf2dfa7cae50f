/*
 * Turns a target host into one address and tests it against fixed private and reserved ranges. The
 * ranges are stored as network and prefix-length pairs, IPv4 as a 32-bit integer and IPv6 as 16
 * bytes, and an address matches a range when its bits, masked to the prefix, equal the network's.
 * resolveTarget passes the loopback names through untested, uses IP literals as they are,
 * otherwise runs the resolver once on the worker pool, and applies the range test to whatever
 * address results.
 */
#include "private_address.hpp"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velkarin::node_core {

namespace {

struct V4Range {
    uint32_t network;
    int prefix;
};

constexpr uint32_t v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

constexpr std::array<V4Range, 11> kPrivateV4 = {{
    {v4(0, 0, 0, 0), 8},
    {v4(10, 0, 0, 0), 8},
    {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},
    {v4(169, 254, 0, 0), 16},
    {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 0, 0), 24},
    {v4(192, 168, 0, 0), 16},
    {v4(198, 18, 0, 0), 15},
    {v4(224, 0, 0, 0), 4},
    {v4(240, 0, 0, 0), 4},
}};

struct V6Range {
    std::array<uint8_t, 16> network;
    int prefix;
};

const std::array<V6Range, 6> kPrivateV6 = {{
    {{}, 128},                                                // ::/128
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128},  // ::1/128
    {{0xfc}, 7},                                              // fc00::/7
    {{0xfe, 0x80}, 10},                                       // fe80::/10
    {{0xff}, 8},                                              // ff00::/8
    {{0x00, 0x64, 0xff, 0x9b}, 96},                           // 64:ff9b::/96
}};

bool inV4Ranges(uint32_t ip) {
    for (const auto& range : kPrivateV4) {
        const uint32_t mask = range.prefix == 0 ? 0 : ~uint32_t{0} << (32 - range.prefix);
        if ((ip & mask) == range.network) return true;
    }
    return false;
}

bool inV6Range(const asio::ip::address_v6::bytes_type& ip, const V6Range& range) {
    int bits = range.prefix;
    // Compares byte by byte and stops once the prefix is used up, so bytes past it are ignored.
    // For fe80::/10 the first byte uses 0xff and the second uses 0xff << 6, cut to 0xC0, so fe bf
    // … still matches because 0xbf & 0xC0 is 0x80.
    for (size_t i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
        if ((ip[i] & mask) != (range.network[i] & mask)) return false;
    }
    return true;
}

std::optional<asio::ip::address> ipLiteral(std::string_view host) {
    // Only a bracketed form longer than "[]" is unwrapped; "[]" is left as it is and fails to
    // parse.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    auto address = asio::ip::make_address(std::string(host), ec);
    if (ec) return std::nullopt;
    return address;
}

}  // namespace

bool isPrivateAddress(const asio::ip::address& address) {
    if (address.is_v4()) return inV4Ranges(address.to_v4().to_uint());
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return inV4Ranges(asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_uint());
    const auto bytes = v6.to_bytes();
    for (const auto& range : kPrivateV6)
        if (inV6Range(bytes, range)) return true;
    return false;
}

bool isPrivateAddress(std::string_view ip) {
    const auto address = ipLiteral(ip);
    // Text that does not parse gives true, so a caller that refuses private addresses also refuses
    // anything unparsed.
    return !address || isPrivateAddress(*address);
}

std::vector<asio::ip::address> systemResolve(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0) throw std::runtime_error(gai_strerror(rc));
    // The unique_ptr frees the getaddrinfo list on every exit, including an exception from a
    // push_back.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
    std::vector<asio::ip::address> addresses;
    for (auto* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            // s_addr is in network byte order, and address_v4 takes a host-order integer, hence
            // ntohl.
            addresses.push_back(asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
        } else if (entry->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
            addresses.push_back(asio::ip::address_v6(bytes));
        }
    }
    return addresses;
}

asio::awaitable<ResolvedTarget> resolveTarget(std::string host, NameResolver resolver,
                                              common::WorkerPool& workers) {
    ResolvedTarget target;
    if (host == "localhost") {
        target.outcome = ResolvedTarget::Outcome::Connect;
        target.address = asio::ip::address_v4::loopback();
        co_return target;
    }
    // 127.0.0.1 and ::1 in any spelling ("[0:0::1]") are the loopback names themselves.
    if (auto literal = ipLiteral(host); literal && (*literal == asio::ip::address_v4::loopback() ||
                                                    *literal == asio::ip::address_v6::loopback())) {
        target.outcome = ResolvedTarget::Outcome::Connect;
        target.address = *literal;
        co_return target;
    }
    if (auto literal = ipLiteral(host)) {
        target.address = *literal;
    } else {
        if (!resolver) resolver = systemResolve;
        // The lambda owns copies of the resolver and host, so the worker task does not depend on
        // this coroutine's locals.
        auto lookup = [resolver = std::move(resolver), host] { return resolver(host); };
        std::vector<asio::ip::address> addresses;
        try {
            addresses = co_await workers.run(std::move(lookup));
        } catch (const std::exception& e) {
            // Outcome stays at its default, LookupFailed, with the exception text as the reason.
            target.reason = e.what();
            co_return target;
        }
        if (addresses.empty()) {
            target.reason = "no address";
            co_return target;
        }
        // Only the first address is used. If it is private, the target is refused even when later
        // addresses are public. If it is public, later private addresses are never seen.
        target.address = addresses.front();
    }
    if (isPrivateAddress(target.address)) {
        target.outcome = ResolvedTarget::Outcome::Refused;
        target.reason = "özel ağ adresi (" + target.address.to_string() + ")";
        co_return target;
    }
    target.outcome = ResolvedTarget::Outcome::Connect;
    co_return target;
}

}  // namespace velkarin::node_core

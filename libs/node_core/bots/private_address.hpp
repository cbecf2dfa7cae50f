#pragma once
// Where the bot browser's egress proxy may connect: a target's name becomes exactly one address,
// tested against the private and reserved ranges, and the proxy connects to that address (never
// by name again, so a second lookup cannot answer differently).
//
// Ranges never connected to:
//   IPv4 0.0.0.0/8, 10.0.0.0/8, 100.64.0.0/10, 127.0.0.0/8, 169.254.0.0/16, 172.16.0.0/12,
//        192.0.0.0/24, 192.168.0.0/16, 198.18.0.0/15, 224.0.0.0/4, 240.0.0.0/4
//   IPv6 ::/128, ::1/128, fc00::/7, fe80::/10, ff00::/8, 64:ff9b::/96
// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is tested as its IPv4 address.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core {

//! Whether `address` lies in a private or reserved range.
bool isPrivateAddress(const asio::ip::address& address);
//! The same for an address in text (IPv6 with or without brackets); text that is no IP address
//! counts as private, so that nothing unparsed is ever connected to.
bool isPrivateAddress(std::string_view ip);

//! Looks `name` up and gives its addresses in the resolver's order (empty or a throw: not found).
//! It blocks; the proxy runs it on the worker pool.
using NameResolver = std::function<std::vector<asio::ip::address>(const std::string& name)>;

//! The system resolver (getaddrinfo, TCP addresses of both families).
std::vector<asio::ip::address> systemResolve(const std::string& name);

struct ResolvedTarget {
    enum class Outcome {
        Connect,       //!< connect to `address`
        Refused,       //!< `reason` says why ("özel ağ adresi (<ip>)")
        LookupFailed,  //!< the name has no address; `reason` is the resolver's word
    };
    Outcome outcome = Outcome::LookupFailed;
    asio::ip::address address;
    std::string reason;
};

//! The address to connect to for `host` (a name, an IPv4 address or a bracketed IPv6 literal).
//! The loopback names "localhost" (as 127.0.0.1), "127.0.0.1" and "[::1]" (in any spelling of
//! that address) are taken as they are: whether they may be reached at all is the sites' decision. Other IP
//! literals are used directly; any other name is looked up once with `resolver` (the system's when empty) on
//! `workers` and its first address used. A private or reserved result is refused.
asio::awaitable<ResolvedTarget> resolveTarget(std::string host, NameResolver resolver,
                                              common::WorkerPool& workers);

}  // namespace velkarin::node_core

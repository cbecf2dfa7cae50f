#pragma once
// The bot browser's only way out: an HTTP proxy on 127.0.0.1 that admits the bot's declared sites.
//
// - Plain requests (absolute address in the request line) must be http: or https: and admitted by
//   the sites, else 403 "bot: izinsiz site". The host is resolved once (resolveTarget); a private
//   or reserved address gives 403 "bot: izinsiz adres". The request goes to the tested address
//   and the address's port (the scheme's default when none) with the same method, path, query and
//   headers, minus Proxy-Connection and Proxy-Authorization; Host stays as the browser sent it. The
//   response's status and headers are copied and its body streamed through a fixed buffer, so a
//   download of any size holds bounded memory. An unreachable upstream gives 502, or a cut
//   connection once the response has begun.
// - Tunnels (CONNECT host:port, the host possibly a bracketed IPv6 literal, the port 1 to 5
//   digits) must be admitted as host and port, else "HTTP/1.1 403 Forbidden". The target is
//   resolved as above; then "HTTP/1.1 200 Connection Established", any bytes that came with the
//   request, and both directions piped. An unreachable upstream gives "HTTP/1.1 502 Bad Gateway".
// - Every refusal is reported through `onBlocked`, except requests and tunnels to the browser
//   vendor's own background services, which Chromium opens by itself (plain update checks
//   included) and a bot cannot help: hosts under
//   googleapis.com (safe browsing, component and extension updates, optimization hints,
//   autofill), gvt1.com and gvt2.com (update downloads), and accounts.google.com,
//   clients1.google.com … clients6.google.com, clients2.googleusercontent.com, dl.google.com,
//   update.googleapis.com, android.clients.google.com (account sign-in and update checks). They
//   are refused all the same, just without a log line.
//
// Everything runs on the caller's event loop; name lookups run on the worker pool.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "private_address.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core {

struct EgressProxyOptions {
    std::vector<std::string> sites;  //!< the bot's declared sites
    //! Told a short description of every logged refusal.
    std::function<void(const std::string&)> onBlocked = [](const std::string&) {};
    NameResolver resolver;                        //!< empty: the system resolver
    std::shared_ptr<common::WorkerPool> workers;  //!< runs the name lookups (required)
};

//! Whether `host` (lower-case) is one of the vendor background service hosts refused silently.
bool isVendorBackgroundHost(std::string_view host);

class EgressProxy : public std::enable_shared_from_this<EgressProxy> {
  public:
    ~EgressProxy();
    EgressProxy(const EgressProxy&) = delete;
    EgressProxy& operator=(const EgressProxy&) = delete;

    uint16_t port() const { return port_; }
    //! "http://127.0.0.1:<port>", the form a browser's proxy setting takes.
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    //! Stops accepting and closes every socket the proxy holds (clients, upstreams, tunnels).
    //! Idempotent.
    void close();

  private:
    friend common::Result<std::shared_ptr<EgressProxy>> startEgressProxy(asio::any_io_executor executor,
                                                                         EgressProxyOptions options);
    class Connection;
    EgressProxy(asio::any_io_executor executor, EgressProxyOptions options);
    //! Holds the proxy from its spawning on: it may be dropped before the loop first runs.
    asio::awaitable<void> acceptLoop(std::shared_ptr<EgressProxy> self);

    asio::any_io_executor executor_;
    EgressProxyOptions options_;
    tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    bool closed_ = false;
    std::unordered_set<tcp::socket*> sockets_;  //!< every open socket, owned by its connection
};

//! Starts the proxy on 127.0.0.1 on a free port.
common::Result<std::shared_ptr<EgressProxy>> startEgressProxy(asio::any_io_executor executor,
                                                              EgressProxyOptions options);

}  // namespace velkarin::node_core

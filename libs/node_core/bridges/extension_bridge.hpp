#pragma once
// The browser extension bridge: one loopback server for the user's browser extension. It serves
// the token-protected HTTP API of bridge_http.hpp and the WebSocket "/v1/ws" over which the node
// asks the extension for page snapshots (`browser_read`) and actions (`browser_act`).
//
// Everything runs on the event loop the bridge is started on. One extension connection is active
// at a time: a newly accepted one closes the previous with 1000 "yeni eklenti bağlantısı açıldı".
// Calls are matched to answers by a random UUID, so several may wait at once; each waits at most
// the call time limit. A call waiting on a replaced connection ends by its time limit; `close()`
// fails every waiting call at once.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/device_actions.hpp"
#include "bridge_http.hpp"
#include "cookie_jar.hpp"
#include "extension_slots.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

struct ExtensionBridgeOptions {
    //! "127.0.0.1", "localhost" or "::1"; any other host is refused.
    std::string host = "127.0.0.1";
    uint16_t port = 0;  //!< 0: any free port
    //! Empty: 24 random bytes as 48 hexadecimal digits. A given token is trimmed.
    std::string token{};
    std::vector<std::string> allowedOrigins = defaultAllowedOrigins();
    std::chrono::milliseconds callTimeout{15000};
    std::vector<ExtensionSlot> slots{};  //!< registered at start
};

class ExtensionBridge : public std::enable_shared_from_this<ExtensionBridge> {
  public:
    ~ExtensionBridge();
    ExtensionBridge(const ExtensionBridge&) = delete;
    ExtensionBridge& operator=(const ExtensionBridge&) = delete;

    //! "http://{host}:{port}" of the bound address (IPv6 in brackets).
    const std::string& url() const { return url_; }
    //! "ws://{host}:{port}/v1/ws".
    const std::string& wsUrl() const { return wsUrl_; }
    const std::string& token() const { return token_; }
    uint16_t port() const { return port_; }

    //! The slots for the node's own browsers; `registry().chromiumArgs()` loads them.
    ExtensionSlotRegistry& registry() { return registry_; }
    //! The isolated cookie jar (memory only, empty after every start).
    CookieJar& cookies() { return jar_; }
    //! Cookies of the jar for `sites`, values unmasked (for the node's own browsers).
    std::vector<Cookie> getIsolatedCookiesForSites(const std::vector<std::string>& sites) const;

    //! True while an extension connection is open.
    bool isExtensionConnected() const;

    //! Asks the extension for a page snapshot.
    asio::awaitable<common::Result<json::value>> browserRead();
    //! Asks the extension to act with the `browser_act` parameters.
    asio::awaitable<common::Result<json::value>> browserAct(json::object params);

    //! Fails every waiting call with "eklenti köprüsü kapandı", closes the extension connection,
    //! stops accepting and drops every open HTTP connection. Later calls do nothing.
    void close();

  private:
    friend common::Result<std::shared_ptr<ExtensionBridge>> startExtensionBridge(asio::any_io_executor,
                                                                                 ExtensionBridgeOptions);
    class ExtensionSocket;
    struct PendingCall;

    ExtensionBridge(asio::any_io_executor executor, ExtensionBridgeOptions options);

    //! Holds the bridge from its spawning on: it may be dropped before the loop first runs.
    asio::awaitable<void> acceptLoop(std::shared_ptr<ExtensionBridge> self);
    asio::awaitable<void> session(tcp::socket socket);
    asio::awaitable<void> extensionSession(beast::tcp_stream stream, BridgeRequest upgrade);
    void onExtensionMessage(const std::string& text);
    asio::awaitable<common::Result<json::value>> call(std::string method, std::optional<json::object> params);

    asio::any_io_executor executor_;
    ExtensionBridgeOptions options_;
    tcp::acceptor acceptor_;
    std::string token_, url_, wsUrl_;
    uint16_t port_ = 0;
    bool closed_ = false;
    ExtensionSlotRegistry registry_;
    CookieJar jar_;
    std::shared_ptr<ExtensionSocket> extension_;  //!< the active extension connection, if any
    std::map<std::string, std::shared_ptr<PendingCall>, std::less<>> pending_;
    uint64_t sessionNumbers_ = 0;
    std::map<uint64_t, beast::tcp_stream*> sessions_;  //!< open HTTP connections, for close()
};

//! Starts the bridge on `executor`. Fails for a host outside the loopback names
//! ("eklenti köprüsü yalnız yerel loopback adresini dinleyebilir: {host}") and when the port
//! cannot be listened on (the system's reason).
common::Result<std::shared_ptr<ExtensionBridge>> startExtensionBridge(asio::any_io_executor executor,
                                                                      ExtensionBridgeOptions options = {});

//! Sets `native.browserRead` and `native.browserAct` to calls through `bridge`.
void addBrowserExecutors(NativeExecutors& native, std::shared_ptr<ExtensionBridge> bridge);

}  // namespace velkarin::node_core

#pragma once
// The bot browser's protocol relay: a WebSocket server on 127.0.0.1 through which alone a bot
// reaches its browser server.
//
// The relay listens on a free port at a path of 32 random hexadecimal characters and serves only
// the first connection (later ones are closed with 1008 "tek bağlantı"). For it, it opens a
// WebSocket to the browser server, passing on only the `user-agent` and `x-playwright-*` headers
// (except `x-playwright-proxy`, with which a client would route the browser's traffic through itself);
// the bot's messages are queued until that connection is open and sent in order. Every message
// from the bot is checked (checkProtocolMessage): a refused one is not passed on but reported to
// onBlocked and, when it has an id, answered with an error reply. Messages from the browser pass
// unchanged unless they report a frame at a local or internal address (checkServerMessage): then
// the relay trips, reports it, terminates the browser connection, closes the bot's connection
// with 1008 "bot korumalı alanı" and passes nothing more. When either side closes or fails, the
// other is closed. Messages of up to 256 MiB are carried either way; text frames stay text.
//
// All of it runs on the executor given (the node's one event loop); close() ends every connection
// and stops the server.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

//! Largest message the relay carries in either direction.
inline constexpr size_t kRelayMaxMessageBytes = 256u << 20;

struct ProtocolRelayOptions {
    std::string target;                          //!< the browser server's ws:// address
    std::function<void(std::string)> onBlocked;  //!< short description of every refusal and trip
};

class ProtocolRelay {
  public:
    virtual ~ProtocolRelay() = default;
    //! "ws://127.0.0.1:<port>/<32 hex digits>", the only address the bot is given.
    virtual const std::string& endpoint() const = 0;
    //! Terminates all connections and stops the server; the relay serves nothing afterwards.
    virtual void close() = 0;
};

//! Starts the relay in front of `options.target`. Fails when the target is not a ws:// address or
//! no loopback port can be opened.
common::Result<std::shared_ptr<ProtocolRelay>> startProtocolRelay(asio::any_io_executor executor,
                                                                  ProtocolRelayOptions options);

//! The headers of the bot's opening request that are passed on to the browser server:
//! `user-agent` and those beginning with `x-playwright-` (names compared without case), except
//! `x-playwright-proxy`: the browser's only way out is the run's egress proxy, never a route
//! through the bot.
std::vector<std::pair<std::string, std::string>> relayedUpgradeHeaders(const http::fields& request);

}  // namespace velkarin::node_core

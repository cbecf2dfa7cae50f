#pragma once
// One WebSocket connection to the panel, seen the way the connection client uses it: a handful of
// events and two commands. All events arrive on the event loop, never from inside a call of the
// connection's own methods, and `onClose` comes exactly once, last.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/http_client.hpp"

namespace velkarin::node_core {

//! WebSocket close code when the peer closed without giving one.
inline constexpr int kCloseNoStatus = 1005;
//! WebSocket close code when the connection ended without a close handshake.
inline constexpr int kCloseAbnormal = 1006;
//! Room the reading buffer keeps between messages; after a larger message it is given back.
inline constexpr size_t kKeptReadBufferBytes = 1u << 20;

class WsConnection {
  public:
    struct Handlers {
        std::function<void()> onOpen;
        //! A text or binary frame's payload (read as UTF-8 JSON by the client), valid during the call.
        std::function<void(std::string_view)> onMessage;
        //! The server answered the upgrade with an ordinary HTTP status (known once the answer's
        //! head is read; its body is not waited for); `onClose` follows.
        std::function<void(unsigned status)> onUpgradeStatus;
        std::function<void(int code, std::string reason)> onClose;
        //! The outgoing queue fell to or below the low-water mark given to `notifyWhenDrained`.
        std::function<void()> onDrain;
    };

    virtual ~WsConnection() = default;

    //! Queues one text frame; dropped silently unless the connection is open.
    virtual void send(std::string text) = 0;
    //! Starts the closing handshake (or abandons a connection still opening).
    virtual void close(int code, std::string reason) = 0;
    virtual bool isOpen() const = 0;
    //! Bytes queued but not yet written to the socket.
    virtual size_t bufferedAmount() const = 0;
    //! Asks for one `onDrain` once the queue holds at most `lowWater` bytes.
    virtual void notifyWhenDrained(size_t lowWater) = 0;
};

struct WsOpenOptions {
    std::chrono::milliseconds handshakeTimeout{15000};  //!< resolve, connect, TLS and upgrade together
    size_t maxMessageBytes = 100u << 20;                //!< larger incoming messages end the connection
    //! Once open: after half of this without a byte from the peer a ping goes out, and after all of
    //! it the connection counts as lost (a peer gone without closing never answers).
    std::chrono::milliseconds idleTimeout{60000};
    std::optional<std::string> extraCaFile;  //!< PEM trusted besides the system store (wss)
};

//! Opens a connection to a ws:// or wss:// address with the given request headers. Redirects are
//! not followed; TLS is verified as in the HTTP client.
using SocketFactory = std::function<std::shared_ptr<WsConnection>(
    const std::string& url, const common::HttpHeaders& headers, WsConnection::Handlers handlers)>;

//! The real connection over Beast on `executor`.
std::shared_ptr<WsConnection> openWebSocket(asio::any_io_executor executor, const std::string& url,
                                            const common::HttpHeaders& headers,
                                            WsConnection::Handlers handlers, WsOpenOptions options = {});

//! A factory of real connections on `executor` with `options`.
SocketFactory webSocketFactory(asio::any_io_executor executor, WsOpenOptions options = {});

}  // namespace velkarin::node_core

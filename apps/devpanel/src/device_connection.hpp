#pragma once
// One device WebSocket after the upgrade. Reading never waits for anything else: each message is
// handed on as soon as it is complete. Outgoing messages and the closing handshake go through one
// queue and are written one at a time, in the order they were asked for.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "log_sink.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::devpanel {

//! Largest message a device may send, in bytes.
inline constexpr uint64_t kMaxDeviceMessageBytes = 104857600;

//! How a connection ended.
struct ConnectionEnd {
    int code = 1006;     //!< the peer's close code; 1006 when it ended without a close frame
    std::string reason;  //!< the peer's close reason
};

class DeviceConnection : public std::enable_shared_from_this<DeviceConnection> {
  public:
    using WebSocket = websocket::stream<beast::tcp_stream>;
    using OnMessage = std::function<void(std::string_view text)>;

    //! Takes an accepted WebSocket; `number` tells connections apart in the log.
    DeviceConnection(WebSocket ws, uint64_t number, LogSink& log);

    //! Reads until the connection ends and calls `onMessage` with each message's bytes (text and
    //! binary frames alike); the view is valid only during the call.
    asio::awaitable<ConnectionEnd> run(OnMessage onMessage);

    //! Queues a message; `binary` sends a binary frame instead of a text frame.
    void send(std::shared_ptr<const std::string> text, bool binary = false);

    //! Queues the closing handshake with `code` and `reason` after the messages already queued.
    void close(uint16_t code, std::string reason);

    //! Closes the TCP connection at once, without a close frame.
    void drop();

    //! True until the connection ended or a close was queued.
    bool open() const { return open_; }
    uint64_t number() const { return number_; }

  private:
    struct Text {
        std::shared_ptr<const std::string> bytes;
        bool binary = false;
    };
    struct Close {
        websocket::close_reason reason;
    };
    using Outgoing = std::variant<Text, Close>;

    void enqueue(Outgoing item);
    asio::awaitable<void> drain();

    WebSocket ws_;
    uint64_t number_;
    LogSink& log_;
    std::deque<Outgoing> outbox_;
    bool writing_ = false;
    bool open_ = true;
};

}  // namespace velkarin::devpanel

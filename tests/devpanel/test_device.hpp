#pragma once
// A small device for the devpanel's tests: a WebSocket client that connects with a token, says
// hello, answers `ping` with `pong`, and tells how its connection ended. Every operation is
// synchronous and bounded in time, so a devpanel that stays silent fails the test instead of
// hanging it.
#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "velkarin/common/asio.hpp"

namespace velkarin::testing {

class TestDevice {
  public:
    explicit TestDevice(uint16_t port) : port_(port), ws_(io_) {}

    //! Opens /api/devices/ws with "authorization: Bearer <token>" (no header for nothing).
    //! Returns 101 when upgraded, else the HTTP status the devpanel answered with.
    int connect(const std::optional<std::string>& token);

    //! Sends the hello of a device without runner.
    void hello(const std::string& name = "test-device");
    void sendText(const std::string& text, bool binary = false);

    //! The next message as JSON; throws when the connection ends or nothing comes in time.
    boost::json::value read(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    //! Reads until a message of type `type` arrives, answering every `ping` with `pong` meanwhile.
    boost::json::value readUntil(const std::string& type);

    //! Reads (answering pings) until the connection ends; returns the close code the devpanel
    //! sent, or 1006 when the connection ended without a close frame.
    int waitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    //! The close reason the devpanel sent with its close frame.
    std::string closeReason() const { return std::string(ws_.reason().reason.c_str()); }

  private:
    // Runs one coroutine on the device's own event loop to completion.
    template <typename Body>
    void run(Body body);

    uint16_t port_;
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
};

}  // namespace velkarin::testing

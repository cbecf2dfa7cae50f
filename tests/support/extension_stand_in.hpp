#pragma once
// A stand-in browser extension for tests: a WebSocket client on its own thread that connects to
// an extension bridge and answers each "req" through the test's handler (an answer, or silence).
#include <boost/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkarin::testing {

class ExtensionStandIn {
  public:
    //! Given a request {type, id, method, params?}, the whole message to send back, or nothing
    //! to stay silent.
    using Handler = std::function<std::optional<boost::json::value>(const boost::json::object& request)>;

    //! Connects to `port` on 127.0.0.1 and upgrades `target` (e.g. "/v1/ws?token=…"), with an
    //! `Origin` header when `origin` is not empty. Does not wait for the upgrade's outcome.
    ExtensionStandIn(unsigned short port, std::string target, Handler handler,
                     std::string origin = "chrome-extension://standin");
    ~ExtensionStandIn();
    ExtensionStandIn(const ExtensionStandIn&) = delete;
    ExtensionStandIn& operator=(const ExtensionStandIn&) = delete;

    //! Waits until the upgrade succeeded (true) or failed or the time ran out (false).
    bool waitOpen(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    //! Waits until the connection has ended; the close code the bridge sent (0 without one), or
    //! nothing when it is still open at the deadline.
    std::optional<int> waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    //! The close reason the bridge sent.
    std::string closeReason() const;
    //! The HTTP status of a refused upgrade (0 when none was read).
    unsigned refusedStatus() const;
    //! Sends a text frame.
    void send(const std::string& text);
    //! Every message the bridge sent so far.
    std::vector<boost::json::object> received() const;
    //! Waits until `count` messages have arrived.
    bool waitReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    //! An answer of `request`: {"type":"res","id":…,"ok":true,"data":data}.
    static boost::json::value answer(const boost::json::object& request, boost::json::value data);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace velkarin::testing

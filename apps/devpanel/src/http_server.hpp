#pragma once
// The devpanel's one listening port: HTTP/1.1 with keep-alive for the panel endpoints, the page
// and the control surface, and the device WebSocket upgrade on /api/devices/ws. One coroutine per
// connection, all on the caller's event loop.
#include <cstdint>
#include <map>
#include <string>

#include "http_types.hpp"
#include "panel_state.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::devpanel {

//! Path of the device WebSocket.
inline constexpr std::string_view kDeviceSocketPath = "/api/devices/ws";
//! Largest request body of /control/send (a message of the largest size plus its envelope).
inline constexpr uint64_t kMaxSendBodyBytes = 110 * 1024 * 1024;
//! Largest request body of every other request.
inline constexpr uint64_t kMaxBodyBytes = 1024 * 1024;

class HttpServer {
  public:
    HttpServer(asio::any_io_executor executor, PanelState& state, std::string controlToken);

    //! Binds and listens; afterwards `port()` is the port in use.
    [[nodiscard]] common::Status listen(const tcp::endpoint& endpoint);
    uint16_t port() const { return port_; }

    //! Starts accepting connections.
    void start();

    //! Stops accepting and ends every HTTP connection; device connections get a close frame
    //! (through the state). The event loop runs out of work once they are gone.
    void stop();

  private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> session(tcp::socket socket);
    asio::awaitable<void> deviceSocket(beast::tcp_stream stream, Request request);
    asio::awaitable<Response> route(const Request& request, std::string_view path);

    asio::any_io_executor executor_;
    PanelState& state_;
    std::string controlToken_;
    tcp::acceptor acceptor_;
    uint16_t port_ = 0;
    uint64_t sessionNumbers_ = 0;
    //! Open HTTP connections (not yet upgraded), so that stop() can end them.
    std::map<uint64_t, beast::tcp_stream*> sessions_;
};

}  // namespace velkarin::devpanel

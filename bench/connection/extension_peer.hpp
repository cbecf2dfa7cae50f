#pragma once
// A stand-in browser extension for the benchmarks: a Beast WebSocket client on its own thread and
// event loop that connects to 127.0.0.1:<port><target> and answers every "req" with the same page
// snapshot, until the other side closes. The same code serves the baseline (a direct connection
// from the benchmark) and the node's extension bridge, so any difference comes from the path.
#include <cstdint>
#include <string>
#include <thread>

#include "velkarin/common/asio.hpp"

namespace velkarin::bench {

class ExtensionPeer {
  public:
    ExtensionPeer(uint16_t port, std::string target);
    //! Waits for the thread; close the connection from the other side first.
    ~ExtensionPeer();
    ExtensionPeer(const ExtensionPeer&) = delete;
    ExtensionPeer& operator=(const ExtensionPeer&) = delete;

  private:
    asio::io_context io_;
    std::thread thread_;
};

}  // namespace velkarin::bench

#pragma once
// The baseline peer: a minimal Beast WebSocket client on its own thread and event loop that
// connects to 127.0.0.1:<port> and sends every text frame it receives straight back, until the
// other side closes. It stands where the device node would, so that the panel side's code and the
// loopback path are the same in both measurements.
#include <cstdint>
#include <exception>
#include <thread>

#include "velkarin/common/asio.hpp"

namespace velkarin::bench {

class EchoPeer {
  public:
    explicit EchoPeer(uint16_t port);
    //! Waits for the thread; close the connection from the other side first.
    ~EchoPeer();
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;

  private:
    asio::io_context io_;
    std::thread thread_;
};

}  // namespace velkarin::bench

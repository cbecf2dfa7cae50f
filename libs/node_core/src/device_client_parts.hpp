#pragma once
// The connection client's private records, shared by its source files.
#include <functional>
#include <memory>
#include <vector>

#include "velkarin/node_core/device_client.hpp"

namespace velkarin::node_core {

//! One opened (or opening) socket and what belongs to it.
struct DeviceClient::Connection {
    std::shared_ptr<WsConnection> socket;
    bool unauthorized = false;         //!< the upgrade was answered with 401
    common::AbortController lifetime;  //!< fires when the connection closes; device actions hold it

    void send(const json::value& message) const { socket->send(common::stringifyJson(message)); }
};

struct DeviceClient::Turn {
    common::AbortController cancel;
    bool settled = false;
    std::vector<std::function<void()>> onSettled;
};

}  // namespace velkarin::node_core

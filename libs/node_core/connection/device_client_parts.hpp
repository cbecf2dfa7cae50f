#pragma once
// The connection client's private records, shared by its source files.
#include <functional>
#include <memory>
#include <vector>

#include "device_client.hpp"

namespace velkarin::node_core {

//! One opened (or opening) socket and what belongs to it.
struct DeviceClient::Connection {
    std::shared_ptr<WsConnection> socket;
    bool unauthorized = false;         //!< the upgrade was answered with 401
    common::AbortController lifetime;  //!< fires when the connection closes; device actions hold it

    std::vector<std::shared_ptr<asio::steady_timer>> drainWaiters;

    void send(const json::value& message) const { socket->send(common::stringifyJson(message)); }

    //! Completes at once while the send queue is below the high mark, else once it has drained to
    //! the low mark or the connection has closed.
    asio::awaitable<void> writable() {
        if (lifetime.signal().aborted() || socket->bufferedAmount() <= kSendQueueHighWater) co_return;
        auto waiter = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                           asio::steady_timer::time_point::max());
        drainWaiters.push_back(waiter);
        if (drainWaiters.size() == 1) socket->notifyWhenDrained(kSendQueueLowWater);
        co_await waiter->async_wait(asio::as_tuple(asio::use_awaitable));
    }

    void wakeWriters() {
        auto waiters = std::move(drainWaiters);
        drainWaiters.clear();
        for (auto& w : waiters) w->cancel();
    }
};

struct DeviceClient::Turn {
    common::AbortController cancel;
    bool settled = false;
    std::vector<std::function<void()>> onSettled;
};

}  // namespace velkarin::node_core

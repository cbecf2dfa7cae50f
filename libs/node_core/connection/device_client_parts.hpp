#pragma once
// The connection client's private records, shared by its source files.
#include <memory>
#include <vector>

#include "device_client.hpp"

namespace velkarin::node_core {

//! One opened (or opening) socket and what belongs to it; the link capabilities answer on.
struct DeviceClient::Connection : PanelLink {
    std::shared_ptr<WsConnection> socket;
    bool unauthorized = false;         //!< the upgrade was answered with 401
    common::AbortController lifetime;  //!< fires when the connection closes; device actions hold it

    std::vector<std::shared_ptr<asio::steady_timer>> drainWaiters;

    void send(const json::value& message) override { socket->send(common::stringifyJson(message)); }
    void sendText(std::string text) override { socket->send(std::move(text)); }
    const common::AbortSignal& closed() const override { return lifetime.signal(); }

    asio::awaitable<void> writable() override {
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

}  // namespace velkarin::node_core

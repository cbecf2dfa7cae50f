#include "browser_floor_guard.hpp"

#include "device_actions_texts.hpp"
#include "velkarin/protocol/browser_floor.hpp"

namespace velkarin::node_core {

asio::awaitable<common::Result<json::value>> executeWithBrowserFloor(DeviceActionFunction execute,
                                                                     std::string action, json::object params,
                                                                     bool hardFloor,
                                                                     common::AbortSignal cancel) {
    if (action == "browser_act" && protocol::browserFloorTarget(params, hardFloor)) {
        auto snapshot = co_await execute("browser_read", {}, cancel);
        if (!snapshot && snapshot.message() != action_texts::kNoBrowser) co_return snapshot.error();
        if (snapshot) {
            if (auto refusal = protocol::browserFloorRefusal(params, *snapshot))
                co_return common::fail(*refusal);
        }
    }
    co_return co_await execute(std::move(action), std::move(params), std::move(cancel));
}

}  // namespace velkarin::node_core

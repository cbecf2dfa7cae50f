/*
 * Helpers `run` uses around the extension bridge: choosing its preferred port from an environment
 * value, starting it with a fallback to any free port, and writing or removing the JSON file that
 * publishes the bridge's URLs and token.
 */
#include "extension_bridge_setup.hpp"

#include <cmath>

#include "run_config.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::node {

// Any whole number from 0 up to 1e9 passes, so "70000" is returned as it is and only falls back to
// a free port at start-up. "12.5" and "-1" give 18792.
int preferredExtensionBridgePort(const std::optional<std::string>& variable) {
    if (!variable || variable->empty()) return kDefaultExtensionBridgePort;
    const auto number = textAsNumber(*variable);
    if (!number || *number < 0 || std::floor(*number) != *number || *number > 1e9)
        return kDefaultExtensionBridgePort;
    return static_cast<int>(*number);
}

common::Result<std::shared_ptr<node_core::ExtensionBridge>> startBridgeWithFallback(
    asio::any_io_executor executor, int port) {
    // Port 0 and values above 65535 skip the first attempt and go straight to a free port.
    if (port > 0 && port <= 65535) {
        auto bridge = node_core::startExtensionBridge(executor, {.port = static_cast<uint16_t>(port)});
        if (bridge) return bridge;
    }
    return node_core::startExtensionBridge(executor, {.port = 0});
}

common::Status writeBridgeInfo(const std::filesystem::path& file, const node_core::ExtensionBridge& bridge) {
    const common::json::object info{
        {"url", bridge.url()}, {"wsUrl", bridge.wsUrl()}, {"token", bridge.token()}};
    common::AtomicWriteOptions options;
    options.mode = 0600;  // the file holds the bridge's token
    options.dirMode = 0700;
    return common::atomicWriteFile(file, common::stringifyJsonPretty(info) + "\n", options);
}

// The error_code overload keeps a missing file or a failed removal from throwing.
void removeBridgeInfo(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace velkarin::node

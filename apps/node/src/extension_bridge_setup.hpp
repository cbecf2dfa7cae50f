#pragma once
// Starting the browser extension bridge for `run` and publishing it in the info file
// `extension-bridge.json` beside the settings file, which holds the bridge's token: written 0600
// in a 0700 folder while the node runs, removed when it stops.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridges/extension_bridge.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node {

//! Preferred port of the extension bridge when the environment names none usable.
inline constexpr int kDefaultExtensionBridgePort = 18792;
inline constexpr const char* kBridgeInfoFileName = "extension-bridge.json";

//! VELKARIN_EXTENSION_BRIDGE_PORT read as a number when set and non-empty, used when it is an
//! integer of 0 or more; otherwise kDefaultExtensionBridgePort.
int preferredExtensionBridgePort(const std::optional<std::string>& variable);

//! Starts the bridge on `port`; when that fails (a taken port, a port beyond 65535), on any free
//! port. The error is the second attempt's.
common::Result<std::shared_ptr<node_core::ExtensionBridge>> startBridgeWithFallback(
    asio::any_io_executor executor, int port);

//! Writes {url, wsUrl, token} with two-space indentation and a final newline, mode 0600.
common::Status writeBridgeInfo(const std::filesystem::path& file, const node_core::ExtensionBridge& bridge);

//! Removes the info file; a missing file is not an error.
void removeBridgeInfo(const std::filesystem::path& file);

}  // namespace velkarin::node

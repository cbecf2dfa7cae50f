#pragma once
// The office bridge extension for pi: a module that pi loads with `-e` and that registers the office
// tools of the turn's office tool server as pi tools, reaching the server over MCP with the address
// and token it finds in VELKARIN_OFFICE_MCP_URL and VELKARIN_OFFICE_MCP_TOKEN.
#include <string_view>

namespace velkarin::node_core {

//! The name of the extension file written for a pi turn; pi's loader reads TypeScript modules.
inline constexpr std::string_view PI_BRIDGE_FILE_NAME = "ruze-kopru.ts";

//! The module text (`piBridgeSource`), embedded from libs/node_core/agents/pi_bridge.ts at build time.
[[nodiscard]] std::string_view piBridgeSource();

}  // namespace velkarin::node_core

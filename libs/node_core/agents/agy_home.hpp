#pragma once
// agy's overlay home: every agent gets its own home folder in which agy finds the user's sign-in
// (links to the entries of the user's ~/.gemini) but the node's configuration: telemetry off, a
// hook gate that refuses the built-in tools the turn may not use, the turn's Hookify hooks, the
// agent profile of the turn and the office tool server.
//
// The overlay lives at "<workRoot>/.velkarin/agy-home/<agentId>" and is reused by the agent's next
// turn; its files are rewritten every time.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hooks/hook_rule.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

//! agy's built-in tools that the gate refuses unless a built-in group opens them, in order.
inline constexpr std::array<std::string_view, 16> AGY_BASE_DENIED_TOOLS{"read_url_content",
                                                                        "search_web",
                                                                        "open_browser_url",
                                                                        "browser_.*",
                                                                        "execute_browser_javascript",
                                                                        "schedule",
                                                                        "manage_inbox",
                                                                        "send_message",
                                                                        "manage_task",
                                                                        "invoke_subagent",
                                                                        "define_subagent",
                                                                        "manage_subagents",
                                                                        "ask_permission",
                                                                        "ask_custom_permission",
                                                                        "ask_question",
                                                                        "generate_image"};

//! A built-in tool group a turn may open (`BUILTIN_GROUPS`).
struct BuiltinGroup {
    std::string_view id;
    std::span<const std::string_view> undenied;      //!< taken off the gate's deny list
    std::span<const std::string_view> profileTools;  //!< added to a work profile's tools
};
[[nodiscard]] std::span<const BuiltinGroup> builtinGroups();

//! The agy tools a device level takes away (`AGY_LEVEL_DENY`).
[[nodiscard]] std::span<const std::string_view> agyLevelDeny(protocol::DeviceLevel level);

//! The tools agy's gate refuses: the base list without the tools of the opened groups (and without
//! `invoke_subagent` for a turn with specialists), followed by the level's denied tools.
[[nodiscard]] std::vector<std::string> agyDeniedTools(std::span<const std::string> builtins,
                                                      bool withSpecialists, protocol::DeviceLevel level);

//! The text of agent profile `profile` ("karar", "is" or "is_uzman") adapted to the turn
//! (`agentProfileText`): "/workspace" becomes `cwd`, a work profile gets the tools of the opened
//! groups before "finish", and every tool the level denies is left out. Nothing for another name.
[[nodiscard]] std::optional<std::string> agentProfileText(std::string_view profile,
                                                          const std::filesystem::path& cwd,
                                                          std::span<const std::string> builtins,
                                                          protocol::DeviceLevel level);

//! "<workRoot>/.velkarin/agy-home/<agentId>" (`agyOverlayHome`).
[[nodiscard]] std::filesystem::path agyOverlayHome(const std::filesystem::path& workRoot,
                                                   std::string_view agentId);

struct OfficeServer {
    std::string url;
    std::string token;  //!< written only into the 0600 mcp_config.json
};

struct AgyHomeOptions {
    std::filesystem::path workRoot;
    std::string agentId;
    std::filesystem::path userHome;  //!< whose ~/.gemini entries are linked
    std::filesystem::path cwd;       //!< the agent's working folder
    std::string execPath;            //!< the program that runs the hook files
    std::string platform;
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;
    std::vector<std::string> builtins;
    std::optional<std::string> agentProfile;
    bool withSpecialists = false;
    std::optional<HookSettings> hooks;  //!< Hookify rules to install; none for model listing
    std::optional<OfficeServer> office;
};

struct AgyHome {
    std::filesystem::path home;    //!< the overlay home, agy's HOME
    std::filesystem::path gemini;  //!< "<home>/.gemini"
    //! The office server file when written; it holds the turn token and is removed after the turn.
    std::optional<std::filesystem::path> mcpConfig;
};

//! Builds or refreshes the overlay home (`prepareAgyHome`):
//! 1. creates "<home>/.gemini/config" (folders mode 0700); a folder of the overlay that has been
//!    replaced by a link or a file is put back as a real folder, so that nothing is written through
//!    a link planted by an agent;
//! 2. links every entry of "<userHome>/.gemini" except "config" and "settings.json" into the overlay's
//!    ".gemini" under the same name; existing entries are left alone and failures to link ignored;
//! 3. writes ".gemini/settings.json" {enableTelemetry:false}, the deny hook, the Hookify hooks (with
//!    `hooks`), "config/hooks.json" with the gates, and the agent profile (all mode 0644);
//! 4. writes "config/mcp_config.json" (mode 0600) with the office server, or removes it without one.
//! Files are replaced through a temporary file and a rename. An error names the file that failed.
[[nodiscard]] common::Result<AgyHome> prepareAgyHome(const AgyHomeOptions& options);

}  // namespace velkarin::node_core

#pragma once
// How the node process is launched: its command, environment and log file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velkarin/common/child_env.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::desktop {

//! Past this size (bytes) the log is emptied at the next launch; a file of exactly this size is
//! still appended to.
inline constexpr uintmax_t kNodeLogLimit = 2u * 1024 * 1024;
inline constexpr std::string_view kNodeLogName = "dugum.log";

//! The path as text for the child (invalid UTF-8 replaced), without the Windows extended-length
//! prefix ("\\?\UNC\x" becomes "\\x", "\\?\x" becomes "x"); other paths are unchanged.
std::string plain_path(const std::filesystem::path& path);

struct NodeCommand {
    std::string program;
    std::vector<std::string> args;
    common::EnvMap env;
};

//! The node program run with "run", `base` plus VELKARIN_NODE_CONFIG and, when the bridge runs,
//! VELKARIN_DESKTOP_BRIDGE_URL and VELKARIN_DESKTOP_BRIDGE_TOKEN.
NodeCommand node_command(const std::filesystem::path& runner, const std::filesystem::path& node_config,
                         const std::optional<std::string>& bridge_url,
                         const std::optional<std::string>& bridge_token, common::EnvMap base);

//! The log file "dugum.log" beside the node settings file, opened for appending (created 0600
//! when missing, emptied first when larger than kNodeLogLimit); -1 when it cannot be opened.
int open_node_log(const std::filesystem::path& node_config);

//! "Some(<code>)" for an exit status, "None" for an end by a signal.
std::string exit_text(const common::ExitStatus& status);

//! The wait before the restart that follows `old_restarts` earlier ones: base × 2^min(n, 4),
//! at most `cap` (5, 10, 20, 40, then 60 seconds with the defaults).
std::chrono::milliseconds restart_backoff(uint64_t old_restarts, std::chrono::milliseconds base,
                                          std::chrono::milliseconds cap);

}  // namespace velkarin::desktop

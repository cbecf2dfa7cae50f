/*
 * Builds what a node launch needs. node_command gives the program, arguments and environment, with
 * paths through plain_path, and open_node_log gives the output file. exit_text turns an exit
 * status into the text shown to the user, and restart_backoff gives the wait before a restart.
 */
#include "supervision/node_launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "velkarin/common/utf8.hpp"

namespace velkarin::desktop {

std::string plain_path(const std::filesystem::path& path) {
    std::string text = common::toValidUtf8(path.native());
    constexpr std::string_view kUncPrefix = R"(\\?\UNC\)";
    constexpr std::string_view kLongPrefix = R"(\\?\)";
    // The UNC prefix must be tested first, because it also starts with the long prefix. The other
    // order would turn "\\?\UNC\srv\share" into "UNC\srv\share".
    if (text.starts_with(kUncPrefix)) return R"(\\)" + text.substr(kUncPrefix.size());
    if (text.starts_with(kLongPrefix)) return text.substr(kLongPrefix.size());
    return text;
}

NodeCommand node_command(const std::filesystem::path& runner, const std::filesystem::path& node_config,
                         const std::optional<std::string>& bridge_url,
                         const std::optional<std::string>& bridge_token, common::EnvMap base) {
    NodeCommand command{plain_path(runner), {"run"}, std::move(base)};
    command.env["VELKARIN_NODE_CONFIG"] = plain_path(node_config);
    // Variables inherited from whoever started the shell must not point the node elsewhere.
    command.env.erase("VELKARIN_DESKTOP_BRIDGE_URL");
    command.env.erase("VELKARIN_DESKTOP_BRIDGE_TOKEN");
    // The variables are set only when given, so when there is no bridge the child sees neither of
    // them, not even one it inherited.
    if (bridge_url) command.env["VELKARIN_DESKTOP_BRIDGE_URL"] = *bridge_url;
    if (bridge_token) command.env["VELKARIN_DESKTOP_BRIDGE_TOKEN"] = *bridge_token;
    return command;
}

int open_node_log(const std::filesystem::path& node_config) {
    const auto log = node_config.parent_path() / std::string(kNodeLogName);
    struct stat st {};
    // If the log is missing, stat fails and too_large stays false, so the file is simply created.
    const bool too_large =
        ::stat(log.c_str(), &st) == 0 && static_cast<uintmax_t>(st.st_size) > kNodeLogLimit;
    // With O_NOFOLLOW the open fails and returns -1 when the log path is a symbolic link.
    const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (too_large ? O_TRUNC : 0);
    return ::open(log.c_str(), flags, 0600);
}

std::string exit_text(const common::ExitStatus& status) {
    if (status.code) return "Some(" + std::to_string(*status.code) + ")";
    return "None";
}

std::chrono::milliseconds restart_backoff(uint64_t old_restarts, std::chrono::milliseconds base,
                                          std::chrono::milliseconds cap) {
    const auto power = std::min<uint64_t>(old_restarts, 4);
    // The exponent stops at 4, so with a 5 s base the fifth and later restarts want 80 s and the
    // cap of 60 s is returned instead.
    return std::min(base * (int64_t{1} << power), cap);
}

}  // namespace velkarin::desktop

#pragma once
// The node settings file: where it lives, how it is read and how it is replaced.
//
// A settings object counts only when `panelUrl`, `deviceId` and `token` are non-empty texts;
// anything else (missing, unreadable, empty, not JSON, not an object) reads as "not paired".
// Saving writes a new temporary file beside it ("{file}.{pid}.{random}.tmp", created exclusively and
// never through a link) with mode 0600 in a 0700 folder and renames it over the file, so a reader
// never sees half a file and the token is never readable by other users.
#include <filesystem>
#include <optional>
#include <string>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node {

//! What the settings folder depends on, gathered from the environment by the caller.
struct PathInputs {
    std::string platform;  //!< "darwin", "win32" or "linux"
    std::string home;
    std::string appData;         //!< APPDATA (Windows), may be empty
    std::string xdgConfigHome;   //!< XDG_CONFIG_HOME, may be empty
    std::string configOverride;  //!< VELKARIN_NODE_CONFIG, may be empty
};

//! The inputs of this process (its environment, platform and home folder).
PathInputs currentPathInputs();

std::filesystem::path configDir(const PathInputs& in);
std::filesystem::path configFile(const PathInputs& in);
std::filesystem::path defaultWorkRoot(const std::string& home);

struct NodeSettings {
    std::string panelUrl;
    std::string deviceId;
    std::string token;
    common::json::object raw;  //!< the whole object as read, every key kept
};

//! What reading the settings file found: valid settings, or, for a file that exists but holds
//! none, why (it could not be read, is empty, is not JSON, or lacks a required key). A missing
//! file has neither.
struct SettingsRead {
    std::optional<NodeSettings> settings{};
    std::optional<std::string> problem{};
};
SettingsRead readSettings(const std::filesystem::path& file);

//! The settings in `file`, or nothing when the file does not hold valid settings.
std::optional<NodeSettings> loadSettings(const std::filesystem::path& file);

//! Replaces `file` with `settings` (two-space JSON and a final newline).
common::Status saveSettings(const std::filesystem::path& file, const common::json::object& settings);

}  // namespace velkarin::node

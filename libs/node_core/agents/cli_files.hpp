#pragma once
// Files the CLI drivers write for a turn. Folders that hold a turn's private files are created
// with mode 0700 under fresh random names; files are created with an exact mode (the umask never
// widens or narrows it) and replaced through a temporary file and a rename, so a reader never sees
// half a file and a link planted at a file's name is replaced, never followed.
#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "velkarin/common/result.hpp"

namespace velkarin::node_core::detail {

//! Creates "<parent>/<prefix><random>" with mode 0700; the name is new (an existing entry of the
//! same name is never reused).
[[nodiscard]] common::Result<std::filesystem::path> makePrivateTempFolder(const std::filesystem::path& parent,
                                                                          std::string_view prefix);

//! Makes `dir` and its missing parents real folders with mode 0700. A part of the path below `root`
//! that is a symbolic link or a file is removed and replaced by a folder, so that later writes
//! cannot be led elsewhere; `root` and the parts above it are taken as they are (created when
//! missing).
[[nodiscard]] common::Status makeOwnFolders(const std::filesystem::path& root,
                                            const std::filesystem::path& dir);

//! Replaces `path` with `data`, created with exactly `mode`.
[[nodiscard]] common::Status writeTurnFile(const std::filesystem::path& path, std::string_view data,
                                           mode_t mode);

//! `value` as the text of a JSON file the CLIs read: indented, with a final line break.
std::string jsonFileText(const boost::json::value& value);

//! Removes every path recursively, ignoring failures.
void removePaths(std::span<const std::filesystem::path> paths);

}  // namespace velkarin::node_core::detail

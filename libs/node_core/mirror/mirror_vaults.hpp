#pragma once
// Finding the note vaults on this machine from the vault list file of the Obsidian note app,
// obsidian.json. Only its `vaults` member is read: an object whose values carry an absolute `path`
// and optionally `open`.
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/child_env.hpp"

namespace velkarin::node_core {

struct MirrorVault {
    std::string path;   //!< absolute
    std::string name;   //!< the folder's last path component
    bool open = false;  //!< the app marks it open
};

//! Where obsidian.json may be on `platform` ("darwin", "win32", else Linux), in the order they are
//! read: macOS Library/Application Support/obsidian under the home folder; Windows obsidian under
//! APPDATA (AppData/Roaming under the home folder when unset); Linux obsidian under XDG_CONFIG_HOME
//! (.config under the home folder when unset or not absolute), then the Flatpak and Snap places.
std::vector<std::string> obsidianConfigPaths(std::string_view platform, const std::string& home,
                                             const common::EnvMap& env);

//! The vaults of one obsidian.json text: open ones first, then by name in the mirror's collation.
//! Text that is not JSON, and entries without an absolute path, yield nothing.
std::vector<MirrorVault> vaultsFromObsidianConfig(std::string_view text);

//! The vaults of every config file in order; a path already taken, and one that is not an existing
//! folder, are passed over; a missing or unreadable file yields nothing.
std::vector<MirrorVault> findMirrorVaults(const std::vector<std::string>& configPaths);

}  // namespace velkarin::node_core

#pragma once
// The two settings files in the settings directory:
//
// - "ayarlar.json", the desktop settings: pretty JSON (two-space indent, ": " after keys, no final
//   line break), always the seven keys panel_url, device_id, token_in_keyring, open_at_login,
//   allow_terminal, work_root, max_turns in that order, absent values as null, never the token.
// - "dugum.json", what the node reads at start: one line of compact JSON with exactly the keys
//   allowTerminal, deviceId, maxTurns, panelUrl, token, workRoot (sorted), mode 0600.
//
// Both are replaced through a temporary file and a rename, so a crash never leaves half a file,
// and the node file is never readable by others, not even while it is written.
#include <filesystem>
#include <string>

#include "settings/app_config.hpp"
#include "settings/token_vault.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

//! How files in the settings directory are replaced: created with `mode`, folders made 0700 (the
//! token store's fallback file lives there).
common::AtomicWriteOptions settings_file_options(mode_t mode);

//! The settings directory that holds the settings file `path` ("." when it has no folder part).
std::filesystem::path settings_dir_of(const std::filesystem::path& path);

//! The record read from `text`, or nothing when the text is not a JSON object, repeats a key, or
//! gives a known key a value of the wrong type (unknown keys are ignored).
std::optional<AppConfig> parse_desktop_settings(std::string_view text);

//! The desktop settings text of `config` (see above).
std::string desktop_settings_text(const AppConfig& config);

//! The node settings text of `config`; the panel address, device id and token are expected.
std::string node_settings_text(const AppConfig& config);

//! Reads the desktop settings. Never fails: an unreadable or invalid file gives an empty record
//! and stays untouched. A non-blank plain token found in the file is moved into `vault` (the file
//! is rewritten without it); otherwise, when the file says the token is in the vault, it is read
//! from there.
AppConfig load_config(const std::filesystem::path& path, const TokenVault& vault);

//! Stores a non-blank token in `vault`, then writes the settings with token_in_keyring set; a
//! refusal of the vault is returned and nothing is written. Without a token only the file is
//! written. `config` itself is never changed.
[[nodiscard]] common::Status save_config(const std::filesystem::path& path, const AppConfig& config,
                                         const TokenVault& vault);

//! Writes the desktop settings file (folders created); the error is the system's text.
[[nodiscard]] common::Status write_config_json(const std::filesystem::path& path, const AppConfig& config);

//! Writes the node settings file, mode 0600 from its first byte; the error is the system's text.
[[nodiscard]] common::Status write_node_config(const std::filesystem::path& path, const AppConfig& config);

}  // namespace velkarin::desktop

#pragma once
// The key that seals the key store at rest: 32 random bytes kept OUTSIDE the settings folder,
//
// - in the desktop's Secret Service (through `secret-tool`, the secret on standard input and
//   output, never in an argument) when a session bus offers one, else
// - in the key file `$XDG_DATA_HOME/velkarin/api-keys.seal-key` (`~/.local/share/...` when the
//   variable is unset), mode 0600 in a folder of mode 0700.
//
// A sealed store file names the place of its key, so a store sealed under the Secret Service is
// never opened with (or overwritten under) a fresh key file when the bus is away for a while: the
// read fails with a message naming the missing key's place instead.
//
// Every function here blocks (files, child processes): call it on the worker pool.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "key_store.hpp"
#include "velkarin/common/child_env.hpp"

namespace velkarin::node_core::keys {

struct SealKeyPlaces {
    std::filesystem::path keyFile;
    //! `secret-tool`'s path when a session bus is announced in the environment; empty otherwise.
    std::string secretTool;
    common::EnvMap env;  //!< the environment `secret-tool` runs with
};

//! The places for this environment and home folder.
SealKeyPlaces sealKeyPlaces(const common::EnvMap& env, const std::filesystem::path& home);

//! The key file's path for this environment (for the device actions' protected paths).
std::filesystem::path sealKeyFile(const common::EnvMap& env, const std::filesystem::path& home);

//! Seals with AES-256-GCM under the key of `places` (made on first use), opens sealed or plain text.
KeyCodec sealingCodec(SealKeyPlaces places);

//! The Secret Service item's attributes, as `secret-tool` takes them.
inline constexpr const char* kSecretService = "velkarin-node";
inline constexpr const char* kSecretAccount = "api-keys-seal";

}  // namespace velkarin::node_core::keys

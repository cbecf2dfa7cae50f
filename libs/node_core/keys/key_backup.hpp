#pragma once
// The portable backup of the keys: base64 of {"v":1,"kdf":"scrypt","salt","iv","tag","data"}
// (the last four base64), where `data` is the AES-256-GCM encryption, under a key that scrypt
// (N 2^15, r 8, p 1, 64 MiB) derives from the passphrase and `salt`, of the JSON array of the keys
// reduced to {id, provider, label, fields, createdAt}. A fresh salt and IV are drawn every time.
//
// Both functions take about 100 ms and 32 MiB (scrypt): run them on the worker pool.
#include <string>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core::keys {

namespace json = common::json;

[[nodiscard]] common::Result<std::string> sealBackup(const json::array& keys, const std::string& passphrase);

//! The keys of a backup; "yedek bozuk" when the blob is not base64 JSON of that form, "parola yanlış
//! ya da yedek bozuk" when it does not authenticate under the passphrase or its content is not a
//! list of keys.
[[nodiscard]] common::Result<json::array> openBackup(const std::string& blob, const std::string& passphrase);

}  // namespace velkarin::node_core::keys

#pragma once
// A stored key record ({`id`, `provider`, `label`, `fields`, `createdAt`, `check`}, kept as the
// JSON object of the store file) and its masked view, the only form in which a key leaves the node.
#include <string>

#include "velkarin/ai_keys/check.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core::keys {

namespace json = common::json;

inline constexpr size_t AI_KEYS_MAX = 50;

//! The view: `id`, `provider`, `label`, `hint`, `createdAt`, `check`.
json::object viewOf(const json::object& key);
json::array viewsOf(const json::array& keys);

//! "…" and the last 4 characters of the first non-empty secret field (provider's field order);
//! without a secret, the `baseUrl`'s host name cut to 12 characters; otherwise empty.
std::string keyHint(const json::object& key);

//! The record's `fields` as texts (other values are skipped).
ai_keys::KeyFields keyFields(const json::object& key);

//! A key counts as usable unless its last check says `invalid` or `blocked`.
bool keyUsable(const json::object& key);

}  // namespace velkarin::node_core::keys

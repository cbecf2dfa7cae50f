#pragma once
// API key store calls (the members of a `keys` message beside `t` and `id`) and the key view, the
// only form in which a stored key leaves the device.
#include <string>
#include <vector>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! The provider identifiers, in table order.
const std::vector<std::string>& keyProviders();

//! Discriminated by `op`: "keys_list", "keys_add", "keys_remove", "keys_check", "keys_backup",
//! "keys_restore". A stored key is named by `keyId`, never by the request's `id`.
Schema keyCallSchema();

//! A key view: `id`, `provider`, `label`, `hint`, `createdAt`, `check` (null or the last check).
Schema keyViewSchema();

//! Validates a key call; `t`, `id` and other unknown members are dropped.
[[nodiscard]] Checked validateKeyCall(json::value call);

}  // namespace velkarin::protocol

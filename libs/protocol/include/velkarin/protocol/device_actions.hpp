#pragma once
// Device actions: the `action` and `params` of a `call` message.
#include <string_view>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! {action, params}, discriminated by `action`; absent `params` count as an empty object. Members
//! of `params` that the action does not know are dropped.
Schema deviceActionSchema();

//! Validates the `action` and `params` of a call (other members of `call` are dropped) and hands
//! back {action, params}.
[[nodiscard]] Checked validateDeviceAction(json::value call);

}  // namespace velkarin::protocol

#pragma once
// The browser hard floor: typing into password or card fields and clicking payment, sending or
// deletion buttons are the user's own steps. The check runs when the action executes, after the
// gate, on a fresh page snapshot; an approval id does not lift it.
//
// A page snapshot is the browser extension's answer to `browser_read`; its `elements` list holds
// objects with `i` (the number `index` refers to), `type`, `autocomplete` and `name`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "velkarin/protocol/trust_types.hpp"

namespace velkarin::protocol {

//! The element number a `browser_act` must be checked against before it runs: present when the
//! act is "type" or "click", carries an integer `index` and the hard floor is on.
[[nodiscard]] std::optional<std::int64_t> browserFloorTarget(const boost::json::object& params,
                                                             bool hardFloor);

//! Classifies a snapshot element for the act "type" or "click": typing into a field of type
//! "password" or whose `autocomplete` holds "one-time-code", "current-password",
//! "new-password" or "cc-" is "floor" ("şifre / kart alanı"); clicking an element whose `name`
//! holds a payment, sending or deletion word is "floor" ("ödeme / gönderme / silme düğmesi");
//! anything else is "write". Attribute values are compared without regard to ASCII case, as
//! browsers read them.
[[nodiscard]] ActionClass classifyBrowserTarget(const boost::json::object& element, std::string_view act);

//! The failure text for a `browser_act` whose target element in `snapshot` is a floor, or nothing
//! when the act may go on (also when the element is not in the snapshot).
[[nodiscard]] std::optional<std::string> browserFloorRefusal(const boost::json::object& params,
                                                             const boost::json::value& snapshot);

}  // namespace velkarin::protocol

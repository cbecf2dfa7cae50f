#pragma once
// The browser hard floor at execution time: before a `browser_act` types into or clicks on a
// numbered element while the hard floor is on, a fresh page snapshot is read and the element
// classified; typing into password or card fields and clicking payment, sending or deletion
// buttons are refused. An approval id does not lift this: those steps are the user's alone.
#include "device_actions.hpp"

namespace velkarin::node_core {

//! Runs `action` through `execute`, with the check above for `browser_act`. Without a browser
//! reader the act goes on unchecked (it then fails for want of a browser itself); a snapshot that
//! cannot be read fails the act with the reader's error, so nothing unchecked reaches the page.
[[nodiscard]] asio::awaitable<common::Result<json::value>> executeWithBrowserFloor(
    DeviceActionFunction execute, std::string action, json::object params, bool hardFloor,
    common::AbortSignal cancel);

}  // namespace velkarin::node_core

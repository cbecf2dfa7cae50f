#pragma once
// The platform-independent part of carrying out a desktop action, opening a link and capturing
// the screen; the tools themselves are the backend's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "computer_use/desktop_action.hpp"
#include "computer_use/platform_driver/backend.hpp"

namespace velkarin::desktop::platform_driver {

using Point = std::pair<std::optional<int32_t>, std::optional<int32_t>>;

//! Runs the tool for `request` (range check again, then dispatch on `type`): "move" and
//! "cursor_show" move the pointer when both coordinates are given and ignore any failure; the
//! clicks need x then y; "type" needs `text`, "key" needs `key`; "scroll" and "cursor_hide" run
//! nothing; other types are unsupported. Returns the request's x and y.
[[nodiscard]] common::Result<Point> execute_os_action(Backend& backend, const DesktopActionRequest& request);

//! Opens an "http://" or "https://" link (lower-case scheme) in the user's browser, without
//! waiting for the browser.
[[nodiscard]] common::Status open_external_url(Backend& backend, std::string_view url);

}  // namespace velkarin::desktop::platform_driver

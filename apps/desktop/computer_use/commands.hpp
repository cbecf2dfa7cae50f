#pragma once
// The computer-use commands that pages of the main window may call (the command surface reads
// the arguments and answers the page):
//   desktop_computer_use_act (payload: a desktop action) → the action's response;
//   desktop_screenshot (no arguments, run on a worker) → the screenshot payload;
//   desktop_cursor_overlay (payload: an overlay payload) → null.
// A failure is the text the call is rejected with.
#include "computer_use/computer_use.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

//! Blocking: waits for the action's tool.
[[nodiscard]] common::Result<common::json::value> desktop_computer_use_act(
    ComputerUse& cu, const common::json::value& payload);

//! Blocking: waits for the capture. A capture that ends abnormally is rejected with
//! "Ekran görüntüsü görevi hatası: {error}".
[[nodiscard]] common::Result<common::json::value> desktop_screenshot(ComputerUse& cu);

[[nodiscard]] common::Status desktop_cursor_overlay(ComputerUse& cu, const common::json::value& payload);

}  // namespace velkarin::desktop

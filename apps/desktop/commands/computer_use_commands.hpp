#pragma once
// The commands that reach the computer-use side (desktop actions, screen capture, the cursor
// overlay), one function each. They block on the platform's tools or on the window thread, so the
// command surface runs them on the asynchronous runtime, never on the window thread. A state
// without a computer-use side (tests, builds without one) refuses them.
#include "app/app_state.hpp"
#include "shell/page_call.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {

//! `desktop_computer_use_act` with its `payload` (a DesktopActionRequest object).
CommandReply desktop_computer_use_act_command(AppState& state, const common::json::value& payload);

//! `desktop_screenshot`.
CommandReply desktop_screenshot_command(AppState& state);

//! `desktop_cursor_overlay` with its `payload` (a CursorOverlayPayload object).
CommandReply desktop_cursor_overlay_command(AppState& state, const common::json::value& payload);

}  // namespace velkarin::desktop

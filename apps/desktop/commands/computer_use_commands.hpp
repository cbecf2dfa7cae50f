#pragma once
// The commands that reach the computer-use side (desktop actions, screen capture, the cursor
// overlay), one function each, and the overlay hide that pausing and quitting ask for. Until the
// computer-use side is part of this build they refuse with "not available in this build" and
// hiding the overlay has no window to hide.
#include "shell/page_call.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {

//! `desktop_computer_use_act` with its `payload` (a DesktopActionRequest object).
CommandReply desktop_computer_use_act_command(const common::json::value& payload);

//! `desktop_screenshot`; called on the asynchronous runtime.
CommandReply desktop_screenshot_command();

//! `desktop_cursor_overlay` with its `payload` (a CursorOverlayPayload object).
CommandReply desktop_cursor_overlay_command(const common::json::value& payload);

//! Hides the agent's cursor overlay (pause and quit).
void hide_cursor_overlay_now();

}  // namespace velkarin::desktop

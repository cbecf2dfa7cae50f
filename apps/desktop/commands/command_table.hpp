#pragma once
// The commands that pages may call, their permissions, and which pages hold which permissions.
//
// A page is judged by the window it sits in and by the origin of the address that window has
// committed to, both as the window shell knows them; nothing a page writes into a call counts.
// Grants:
//   local   — window "main" showing a page of the asset origin: every command;
//   panel   — window "main" showing the asset origin or the default panel's origin: `info`, `pair`;
//   overlay — window "cursor-overlay": event subscription only, no command.
// Pages of any other window, or of any other origin, hold no permission at all.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_call.hpp"

namespace velkarin::desktop {

//! Every command, alphabetically. `check_update`, `desktop_screenshot` and `pair` answer from the
//! asynchronous runtime; the others run on the UI thread.
inline constexpr std::array<std::string_view, 14> kCommands{
    "check_update",
    "desktop_computer_use_act",
    "desktop_cursor_overlay",
    "desktop_screenshot",
    "info",
    "open_login",
    "pair",
    "show_bots",
    "show_login",
    "show_panel",
    "sidecar_status",
    "start_login",
    "toggle_pause",
    "toggle_terminal",
};

//! Whether `name` is a command (exactly, case and all).
bool is_command(std::string_view name);

//! "allow-" followed by the command name with "_" turned into "-".
std::string permission_of(std::string_view command);

//! "scheme://host[:port]" of a page address (default ports left out), the asset origin for the
//! asset scheme, nothing when the address has no such origin (about:blank, data:, …).
std::optional<std::string> origin_of(std::string_view url);

//! Whether `caller` holds the permission of `command`, with `panel_origin` the origin of the
//! default panel address.
bool permitted(const Caller& caller, std::string_view command, std::string_view panel_origin);

//! Whether `caller` may subscribe to the shell's events (the overlay's "cursor-update").
bool may_listen(const Caller& caller, std::string_view panel_origin);

}  // namespace velkarin::desktop

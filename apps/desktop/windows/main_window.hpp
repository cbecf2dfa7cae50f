#pragma once
// Where the main window goes and when it shows. Every operation does nothing when the window
// "main" does not exist; navigation, show and focus failures are dropped.
#include "app/app_state.hpp"
#include "shell/window_shell.hpp"

namespace velkarin::desktop {

//! Shows the main window, then gives it focus (two requests, in that order).
void show_and_focus(WindowShell& shell);

//! Sends the main window to the panel's application when a panel address is set (an address that
//! does not parse is skipped), then shows and focuses it; otherwise it keeps its page.
void show_panel(AppState& state, WindowShell& shell);

//! Sends the main window to the embedded bots page, then shows and focuses it.
void show_bots(WindowShell& shell);

//! Sends the main window to the embedded pairing page, then shows and focuses it.
void show_pairing(WindowShell& shell);

//! The tray icon's click: hides a visible main window, otherwise (hidden, or visibility unknown)
//! shows and focuses it.
void toggle_main_window(WindowShell& shell);

}  // namespace velkarin::desktop

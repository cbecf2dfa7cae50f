#include "tray/tray_menu.hpp"

#include "computer_use/cursor_overlay.hpp"
#include "supervision/runner.hpp"
#include "windows/main_window.hpp"

namespace velkarin::desktop {

void handle_tray_menu(std::string_view id, const std::shared_ptr<AppState>& state, WindowShell& shell) {
    if (id == "open_panel" || id == "check_update") {
        // The update check itself is the page's business; the tray only brings the window.
        show_and_focus(shell);
    } else if (id == "toggle_pause") {
        toggle_pause(state);  // pausing also hides the cursor overlay
    } else if (id == "terminal") {
        const bool allowed = state->config.lock()->allow_terminal.value_or(false);
        toggle_terminal(!allowed, state);
    } else if (id == "repair") {
        show_pairing(shell);
    } else if (id == "quit") {
        stop_runner(*state);
        if (state->computer_use) hide_cursor_overlay(*state->computer_use->overlay);
        shell.exit(0);
    }
}

}  // namespace velkarin::desktop

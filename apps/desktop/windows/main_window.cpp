/*
 * Points the main window at the panel's address or at an embedded page, and shows, focuses or
 * hides it. Every public entry point first checks that the main window exists and otherwise
 * returns without doing anything.
 */
#include "windows/main_window.hpp"

#include "app/app_info.hpp"
#include "app/urls.hpp"

namespace velkarin::desktop {

namespace {

// The navigation result is discarded, so a failed navigation still shows and focuses the window on
// its old page.
void open_page(WindowShell& shell, std::string_view path) {
    if (!shell.window_exists(kMainWindow)) return;
    (void)shell.navigate(kMainWindow, asset_url(path));
    show_and_focus(shell);
}

}  // namespace

void show_and_focus(WindowShell& shell) {
    shell.show(kMainWindow);
    shell.focus(kMainWindow);
}

void show_panel(AppState& state, WindowShell& shell) {
    if (!shell.window_exists(kMainWindow)) return;
    const auto panel = state.config.lock()->panel_url;
    if (panel) {
        const std::string target = app_url(*panel);
        if (parses_as_url(target)) (void)shell.navigate(kMainWindow, target);
    }
    show_and_focus(shell);
}

void show_bots(WindowShell& shell) {
    open_page(shell, kBotsPage);
}

void show_pairing(WindowShell& shell) {
    open_page(shell, kPairPage);
}

void toggle_main_window(WindowShell& shell) {
    if (!shell.window_exists(kMainWindow)) return;
    // A failed visibility query counts as hidden, so the click then shows the window.
    if (shell.is_visible(kMainWindow).value_or(false))
        shell.hide(kMainWindow);
    else
        show_and_focus(shell);
}

}  // namespace velkarin::desktop

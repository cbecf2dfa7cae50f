#pragma once
// The tray menu: nine fixed entries whose labels and states never change, and what choosing each
// one does. The GTK tray (gtk_tray.hpp) shows them; this part is the toolkit-free logic.
#include <array>
#include <memory>
#include <string_view>

#include "app/app_state.hpp"
#include "shell/window_shell.hpp"

namespace velkarin::desktop {

struct TrayEntry {
    std::string_view id;  //!< empty for a separator
    std::string_view label;
    bool enabled;
};

//! Top to bottom. The re-pair label ends in three full stops, not an ellipsis character.
inline constexpr std::array<TrayEntry, 9> kTrayMenu{{
    {"status", "Velkarin — Hazır", false},
    {"", "", false},
    {"open_panel", "Paneli aç", true},
    {"toggle_pause", "Duraklat (Ajanları durdur)", true},
    {"terminal", "Terminale izin ver", true},
    {"check_update", "Güncellemeleri denetle", true},
    {"repair", "Bilgisayarı yeniden bağla...", true},
    {"", "", false},
    {"quit", "Çıkış", true},
}};

inline constexpr std::string_view kTrayTooltip = "Velkarin";

//! Runs the entry `id` on the UI thread; unknown identifiers do nothing.
void handle_tray_menu(std::string_view id, const std::shared_ptr<AppState>& state, WindowShell& shell);

}  // namespace velkarin::desktop

#pragma once
// The tray icon on Linux. Its menu is always an Ayatana AppIndicator menu, exported on the session
// bus (com.canonical.dbusmenu), which StatusNotifier hosts (KDE Plasma, GNOME with the
// AppIndicator extension, XFCE, …) show; their menu opens on any click, and a middle click (the
// host's secondary activate) toggles the main window. When no StatusNotifier host runs, a
// GtkStatusIcon in the XEmbed tray takes the indicator's place: its left click toggles the main
// window and its right click opens the same menu.
#include <filesystem>
#include <memory>

#include "app/app_state.hpp"
#include "shell/window_shell.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

//! Builds the tray on the UI thread; the icon image is written into `icon_dir`.
[[nodiscard]] common::Status build_gtk_tray(std::shared_ptr<AppState> state,
                                            std::shared_ptr<WindowShell> shell,
                                            const std::filesystem::path& icon_dir);

}  // namespace velkarin::desktop

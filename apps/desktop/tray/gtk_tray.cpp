#include "tray/gtk_tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <iostream>

#include "app/app_info.hpp"
#include "shell/page_assets.hpp"
#include "tray/tray_menu.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/log.hpp"
#include "windows/main_window.hpp"

namespace velkarin::desktop {

namespace {

// Lives as long as the process: the tray is never taken down.
struct Tray {
    std::shared_ptr<AppState> state;
    std::shared_ptr<WindowShell> shell;
    AppIndicator* indicator = nullptr;
    GtkStatusIcon* status_icon = nullptr;
    GtkWidget* menu = nullptr;
};

void on_item(GtkMenuItem* item, gpointer data) {
    auto* tray = static_cast<Tray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velkarin-id"));
    common::writeLog(std::cerr, "tray entry chosen", {{"id", id ? id : ""}});
    handle_tray_menu(id ? id : "", tray->state, *tray->shell);
}

void on_toggle(gpointer data) {
    toggle_main_window(*static_cast<Tray*>(data)->shell);
}

void on_status_icon_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    gtk_menu_popup_at_pointer(GTK_MENU(static_cast<Tray*>(data)->menu), nullptr);
}

// Whether a StatusNotifier host is there to show an indicator.
bool status_notifier_host_running() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

}  // namespace

common::Status build_gtk_tray(std::shared_ptr<AppState> state, std::shared_ptr<WindowShell> shell,
                              const std::filesystem::path& icon_dir) {
    const auto icon = serve_asset("/logo.png");
    if (icon.status != 200) return common::fail("the tray icon is missing from the embedded pages");
    const auto icon_file = icon_dir / "velkarin.png";
    std::error_code ec;
    std::filesystem::create_directories(icon_dir, ec);
    if (auto written = common::atomicWriteFile(icon_file, icon.body); !written)
        return common::fail("the tray icon cannot be written: " + written.message());

    auto* tray = new Tray{std::move(state), std::move(shell)};
    tray->menu = gtk_menu_new();
    for (const auto& entry : kTrayMenu) {
        GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new()
                                           : gtk_menu_item_new_with_label(std::string(entry.label).c_str());
        if (!entry.id.empty()) {
            g_object_set_data_full(G_OBJECT(item), "velkarin-id", g_strdup(std::string(entry.id).c_str()),
                                   g_free);
            gtk_widget_set_sensitive(item, entry.enabled);
            g_signal_connect(item, "activate", G_CALLBACK(on_item), tray);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
        gtk_widget_show(item);
    }
    // The target of the host's secondary activate: never shown, it only carries the toggle.
    GtkWidget* toggle = gtk_menu_item_new();
    g_signal_connect_swapped(toggle, "activate", G_CALLBACK(on_toggle), tray);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), toggle);

    const bool hosted = status_notifier_host_running();
    // The icon is named by its absolute file, with no icon theme folder: given a theme folder,
    // the indicator's fallback for trays without a host scans the icon theme's search path one
    // entry past its end (and crashed where that memory is not mapped).
    tray->indicator = app_indicator_new(std::string(kIdentifier).c_str(), icon_file.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_title(tray->indicator, std::string(kTrayTooltip).c_str());
    app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
    app_indicator_set_secondary_activate_target(tray->indicator, toggle);
    // Without a host the indicator stays passive (its menu still on the bus) and the status icon
    // is what the user sees.
    app_indicator_set_status(tray->indicator,
                             hosted ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    if (!hosted) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        tray->status_icon = gtk_status_icon_new_from_file(icon_file.c_str());
        gtk_status_icon_set_tooltip_text(tray->status_icon, std::string(kTrayTooltip).c_str());
        gtk_status_icon_set_visible(tray->status_icon, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_signal_connect_swapped(tray->status_icon, "activate", G_CALLBACK(on_toggle), tray);
        g_signal_connect(tray->status_icon, "popup-menu", G_CALLBACK(on_status_icon_popup), tray);
    }
    common::writeLog(std::cerr, "tray ready", {{"host", hosted ? "status-notifier" : "xembed"}});
    return common::Ok{};
}

}  // namespace velkarin::desktop

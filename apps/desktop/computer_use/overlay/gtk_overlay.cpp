#include "computer_use/overlay/gtk_overlay.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>

#include "app/app_info.hpp"
#include "shell/page_assets.hpp"
#include "velkarin/common/log.hpp"

namespace velkarin::desktop {

struct GtkOverlay::Widgets {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string last_update;  //!< the latest event script, sent again once the page has loaded
    bool page_ready = false;
};

namespace {

constexpr std::string_view kEventsScript = "/shell-events.js";
constexpr std::chrono::seconds kCreateLimit{10};

void make_click_through(GtkWidget* window) {
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, nothing);
    cairo_region_destroy(nothing);
}

void run_script(WebKitWebView* view, const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

// An update sent while the page was still loading reached no listener: it is sent again.
void on_overlay_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    auto* w = static_cast<GtkOverlay::Widgets*>(data);
    w->page_ready = true;
    if (!w->last_update.empty()) run_script(view, w->last_update);
}

// The window's input shape is set once it has an X window; until then there is nothing to shape.
void on_realize(GtkWidget* window, gpointer) {
    make_click_through(window);
}

common::Status build(GtkOverlay::Widgets& w) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return common::fail("the window cannot be created");
    gtk_window_set_title(GTK_WINDOW(window), std::string(kOverlayTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), kOverlayWidth, kOverlayHeight);
    gtk_widget_set_size_request(window, kOverlayWidth, kOverlayHeight);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_widget_set_app_paintable(window, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, rgba);
    g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);

    // The overlay's page may subscribe to events and nothing else: its view has the event
    // interface and no message handler through which a command could be called.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const AssetResponse events = serve_asset(kEventsScript);
    if (events.status != 200) {
        gtk_widget_destroy(window);
        g_object_unref(content);
        return common::fail("the page's event interface is missing");
    }
    WebKitUserScript* script =
        webkit_user_script_new(events.body.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gtk_widget_set_can_focus(view, FALSE);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_overlay_load_changed), &w);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), asset_url(kOverlayPage).c_str());
    gtk_widget_realize(window);
    make_click_through(window);
    w.window = window;
    w.view = WEBKIT_WEB_VIEW(view);
    return common::Ok{};
}

}  // namespace

GtkOverlay::GtkOverlay(WindowShell& shell)
    : shell_(shell), ui_thread_(std::this_thread::get_id()), widgets_(std::make_unique<Widgets>()) {}

GtkOverlay::~GtkOverlay() {
    if (widgets_->window && std::this_thread::get_id() == ui_thread_) gtk_widget_destroy(widgets_->window);
}

void GtkOverlay::on_ui(std::function<void(Widgets&)> work) {
    if (std::this_thread::get_id() == ui_thread_) return work(*widgets_);
    // The overlay lives as long as the shell's loop runs; a weak reference keeps a late post safe.
    shell_.post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self->widgets_);
    });
}

common::Status GtkOverlay::ensure_created() {
    if (created_) return common::Ok{};
    // Runs on the UI thread, possibly after a waiter gave up: it holds the overlay only weakly.
    auto make = [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return common::Status(common::fail("the overlay is gone"));
        if (self->widgets_->window) return common::Status(common::Ok{});
        auto built = build(*self->widgets_);
        if (built) self->created_ = true;
        return built;
    };
    if (std::this_thread::get_id() == ui_thread_) return make();
    auto task = std::make_shared<std::packaged_task<common::Status()>>(make);
    auto result = task->get_future();
    shell_.post([task] { (*task)(); });
    // A loop that has stopped (the shell is quitting) never runs the task: do not wait for ever.
    if (result.wait_for(kCreateLimit) != std::future_status::ready)
        return common::fail("the window system did not answer");
    return result.get();
}

bool GtkOverlay::exists() {
    return created_;
}

void GtkOverlay::ignore_mouse() {
    on_ui([](Widgets& w) {
        if (w.window) make_click_through(w.window);
    });
}

void GtkOverlay::move_to(OverlayPosition position) {
    on_ui([position](Widgets& w) {
        if (!w.window) return;
        // Physical pixels: GTK moves in logical ones.
        const int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
        gtk_window_move(GTK_WINDOW(w.window), position.x / scale, position.y / scale);
    });
}

void GtkOverlay::show() {
    on_ui([](Widgets& w) {
        if (!w.window || gtk_widget_get_visible(w.window)) return;
        gtk_widget_show(w.window);
        common::writeLog(std::cerr, "window shown", {{"window", kOverlayWindow}});
    });
}

void GtkOverlay::hide() {
    on_ui([](Widgets& w) {
        if (w.window && gtk_widget_get_visible(w.window)) {
            gtk_widget_hide(w.window);
            common::writeLog(std::cerr, "window hidden", {{"window", kOverlayWindow}});
        }
    });
}

void GtkOverlay::send_update(const common::json::value& payload) {
    std::string script = "window.__velkarinEmit && window.__velkarinEmit(\"";
    script.append(kOverlayEvent);
    script += "\", " + common::stringifyJson(payload) + ");";
    on_ui([script = std::move(script)](Widgets& w) {
        w.last_update = script;
        if (w.view && w.page_ready) run_script(w.view, script);
    });
}

}  // namespace velkarin::desktop

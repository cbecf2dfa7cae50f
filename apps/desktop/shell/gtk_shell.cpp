#include "shell/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <iostream>
#include <thread>

#include "app/app_info.hpp"
#include "shell/page_assets.hpp"
#include "velkarin/common/log.hpp"

namespace velkarin::desktop {

struct GtkShell::Impl {
    std::thread::id ui_thread = std::this_thread::get_id();
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::function<bool()> close_handler;
    int exit_code = 0;

    // Runs `work` on the UI thread and returns its result; from the UI thread itself, at once.
    template <typename Work>
    auto on_ui(Work work) -> decltype(work()) {
        if (std::this_thread::get_id() == ui_thread) return work();
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

    static void post(std::function<void()> work) {
        auto* heap = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    bool is_main(std::string_view label) const { return label == kMainWindow && window != nullptr; }
};

namespace {

void log_line(std::string_view msg, const common::json::object& extra = {}) {
    common::writeLog(std::cerr, msg, extra);
}

// Answers a request to the asset origin from the embedded pages.
void serve_request(WebKitURISchemeRequest* request, gpointer) {
    const AssetResponse asset = serve_asset(webkit_uri_scheme_request_get_path(request));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        g_memdup2(asset.body.data(), asset.body.size()), static_cast<gssize>(asset.body.size()), g_free);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_status(response, asset.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    // TRUE keeps the window: the handler decided to hide it instead.
    return impl->close_handler && impl->close_handler() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    impl->window = nullptr;
    impl->view = nullptr;
}

void on_map(GtkWidget*, gpointer) {
    log_line("window shown", {{"window", kMainWindow}});
}

void on_unmap(GtkWidget*, gpointer) {
    log_line("window hidden", {{"window", kMainWindow}});
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    const char* title = webkit_web_view_get_title(view);
    log_line("page loaded",
             {{"window", kMainWindow}, {"url", uri ? uri : ""}, {"title", title ? title : ""}});
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    const char* title = webkit_web_view_get_title(view);
    if (title && *title)
        log_line("page title", {{"window", kMainWindow}, {"url", uri ? uri : ""}, {"title", title}});
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    log_line("page process ended", {{"window", kMainWindow},
                                    {"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "other"}});
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    log_line("page load failed",
             {{"window", kMainWindow}, {"url", uri ? uri : ""}, {"error", error->message}});
    return FALSE;
}

}  // namespace

GtkShell::GtkShell() : impl_(std::make_unique<Impl>()) {}

GtkShell::~GtkShell() {
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

common::Result<std::shared_ptr<GtkShell>> GtkShell::create(int* argc, char*** argv) {
    if (!gtk_init_check(argc, argv))
        return common::fail("the display cannot be opened (DISPLAY not set or not reachable)");
    std::shared_ptr<GtkShell> shell(new GtkShell());
    Impl& impl = *shell->impl_;

    WebKitWebContext* context = webkit_web_context_get_default();
    const std::string scheme(kAssetScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

    impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl.window), std::string(kMainWindowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl.window), kMainWindowWidth, kMainWindowHeight);
    gtk_window_set_position(GTK_WINDOW(impl.window), GTK_WIN_POS_CENTER);
    impl.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));

    g_signal_connect(impl.window, "delete-event", G_CALLBACK(on_delete), &impl);
    g_signal_connect(impl.window, "destroy", G_CALLBACK(on_destroy), &impl);
    g_signal_connect(impl.window, "map", G_CALLBACK(on_map), nullptr);
    g_signal_connect(impl.window, "unmap", G_CALLBACK(on_unmap), nullptr);
    g_signal_connect(impl.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(impl.view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(impl.view, "notify::title", G_CALLBACK(on_title_changed), nullptr);
    g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

    gtk_widget_show_all(impl.window);
    gtk_window_present(GTK_WINDOW(impl.window));
    return shell;
}

bool GtkShell::window_exists(std::string_view label) {
    return impl_->on_ui([&] { return impl_->is_main(label); });
}

common::Status GtkShell::navigate(std::string_view label, const std::string& url) {
    return impl_->on_ui([&]() -> common::Status {
        if (!impl_->is_main(label)) return common::fail("no window " + std::string(label));
        webkit_web_view_load_uri(impl_->view, url.c_str());
        return common::Ok{};
    });
}

std::optional<std::string> GtkShell::current_url(std::string_view label) {
    return impl_->on_ui([&]() -> std::optional<std::string> {
        if (!impl_->is_main(label)) return std::nullopt;
        const char* uri = webkit_web_view_get_uri(impl_->view);
        if (!uri) return std::nullopt;
        return std::string(uri);
    });
}

void GtkShell::show(std::string_view label) {
    impl_->on_ui([&] {
        if (impl_->is_main(label)) gtk_widget_show(impl_->window);
    });
}

void GtkShell::hide(std::string_view label) {
    impl_->on_ui([&] {
        if (impl_->is_main(label)) gtk_widget_hide(impl_->window);
    });
}

void GtkShell::focus(std::string_view label) {
    impl_->on_ui([&] {
        if (impl_->is_main(label)) gtk_window_present(GTK_WINDOW(impl_->window));
    });
}

void GtkShell::on_close_requested(std::string_view label, std::function<bool()> handler) {
    impl_->on_ui([&] {
        if (impl_->is_main(label)) impl_->close_handler = std::move(handler);
    });
}

void GtkShell::exit(int code) {
    impl_->on_ui([&] {
        impl_->exit_code = code;
        gtk_main_quit();
    });
}

void GtkShell::post(std::function<void()> work) {
    Impl::post(std::move(work));
}

int GtkShell::run_loop() {
    gtk_main();
    return impl_->exit_code;
}

}  // namespace velkarin::desktop

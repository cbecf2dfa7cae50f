/*
 * Implements the window shell with GTK and WebKitGTK: one top-level window, labelled kMainWindow,
 * that holds a web view. Impl holds the state that the GTK signal callbacks share, and each
 * callback gets a pointer to it as user data. The public methods run their work on the UI thread
 * through on_ui; create must succeed before any of them, and run_loop then runs the GTK loop until
 * exit quits it. Page calls arrive as script messages, are checked against a per-process frame
 * key, are handed to the registered receiver and are answered on the UI thread, while
 * decide-policy limits which navigations may enter the asset origin.
 */
#include "shell/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/app_info.hpp"
#include "commands/command_surface.hpp"
#include "commands/command_table.hpp"
#include "commands/texts.hpp"
#include "shell/page_assets.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/log.hpp"
#include "velkarin/common/random.hpp"

namespace velkarin::desktop {

struct GtkShell::Impl {
    // Set when Impl is built, inside create, so the thread that calls create counts as the UI
    // thread.
    std::thread::id ui_thread = std::this_thread::get_id();
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::function<bool()> close_handler;
    std::function<void(PageCall, Respond)> page_call_receiver;
    //! Origin of the page the main view has committed to; calls are judged by it.
    std::optional<std::string> committed_origin;
    //! Known to the injected invoke script alone, which runs in the top frame only: the channel
    //! itself is reachable from every frame, and a frame of another origin inside the page would
    //! otherwise be judged by the page's origin.
    std::string frame_key = common::randomHex(32);
    //! An address the shell itself is loading: the one way into the asset origin from elsewhere.
    std::optional<std::string> native_target;
    // Returned by run_loop; it stays 0 unless exit is called.
    int exit_code = 0;

    // Runs `work` on the UI thread and returns its result; from the UI thread itself, at once.
    template <typename Work>
    auto on_ui(Work work) -> decltype(work()) {
        // Off the UI thread, the caller blocks until the GLib loop runs the task.
        if (std::this_thread::get_id() == ui_thread) return work();
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        // The task is captured by reference, which holds because result.get() keeps this frame
        // alive until the task has run.
        post([&task] { task(); });
        return result.get();
    }

    static void post(std::function<void()> work) {
        // GLib takes a plain pointer, so the work is moved to the heap and the destroy callback
        // deletes it. G_SOURCE_REMOVE makes it run a single time. With the default context, GLib
        // may call it at once when the calling thread can own that context, instead of queueing
        // it.
        auto* heap = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    // Once on_destroy has cleared window, every label counts as unknown.
    bool is_main(std::string_view label) const { return label == kMainWindow && window != nullptr; }
};

namespace {

// Name of the script message handler that carries pages' calls.
constexpr const char* kChannel = "velkarin";
// Where the injected scripts receive the frame key.
constexpr std::string_view kFrameKeySlot = "@VELKARIN_FRAME_KEY@";
// Measured against the raw message text in on_script_message, before any parsing.
constexpr size_t kMaxCallBytes = CommandSurface::kMaxArgsBytes + 1024;

void log_line(std::string_view msg, const common::json::object& extra = {}) {
    common::writeLog(std::cerr, msg, extra);
}

// Answers a request to the asset origin from the embedded pages.
void serve_request(WebKitURISchemeRequest* request, gpointer) {
    // The asset lookup decides status, body, type and policy; this function only turns them into a
    // WebKit response.
    const AssetResponse asset = serve_asset(webkit_uri_scheme_request_get_path(request));
    // The body is copied because asset is a local that dies at return, and the stream frees the
    // copy with g_free.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        g_memdup2(asset.body.data(), asset.body.size()), static_cast<gssize>(asset.body.size()), g_free);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.body.size()));
    webkit_uri_scheme_response_set_status(response, asset.status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The header list replaces what the response knew: without the type here, nosniff refuses
    // every script.
    soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These unrefs drop only this function's references, after the request has been finished with
    // the response.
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
    // Cleared so that is_main reports false and the destructor does not destroy the window a
    // second time.
    impl->window = nullptr;
    impl->view = nullptr;
}

void on_map(GtkWidget*, gpointer) {
    log_line("window shown", {{"window", kMainWindow}});
}

void on_unmap(GtkWidget*, gpointer) {
    log_line("window hidden", {{"window", kMainWindow}});
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        // Updated at commit, so calls from the new page are judged by its origin; a view with no
        // address gives no origin.
        static_cast<GtkShell::Impl*>(data)->committed_origin = uri ? origin_of(uri) : std::nullopt;
        return;
    }
    // Other load events are not logged.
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

// Pages of other origins may not lead the main window into the asset origin, whose pages hold
// every command: only the shell's own navigations and the local pages themselves go there.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // FALSE leaves the decision to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* impl = static_cast<GtkShell::Impl*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!target || origin_of(target) != std::string(kAssetOrigin)) return FALSE;
    // A shell navigation matches only once. Example: navigate(X) stores X, the decision for X lets
    // it through and clears it, and a later link to X from a page of another origin is then
    // refused.
    const bool ours = impl->native_target && *impl->native_target == target;
    if (ours) impl->native_target.reset();
    // Pages already on the asset origin may move within it.
    if (ours || impl->committed_origin == std::string(kAssetOrigin)) return FALSE;
    log_line("navigation refused", {{"window", kMainWindow}, {"url", target}});
    // ignore drops the navigation, and TRUE tells WebKit that the decision has been made.
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// One call of a page through the invoke channel: {"command": text, "args": object} as JSON text.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    auto refuse = [reply](const std::string& text) {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
        return TRUE;
    };
    // Each refusal answers the page's call with an error message and returns TRUE, because the
    // call has been handled.
    if (!jsc_value_is_string(value)) return refuse(std::string(texts::kMalformedCall));
    char* raw = jsc_value_to_string(value);
    const std::string message(raw ? raw : "");
    g_free(raw);
    // Room for the command name and the wrapping around the largest argument object.
    if (message.size() > kMaxCallBytes) return refuse(std::string(texts::kArgsTooLarge) + "(call)");
    auto parsed = common::parseJson(message);
    const auto* object = parsed && parsed->is_object() ? &parsed->get_object() : nullptr;
    const auto* command = object ? object->if_contains("command") : nullptr;
    // A message that is not an object with a string command counts as malformed. The key check
    // comes after this one, so its refusal can name the command.
    if (!command || !command->is_string()) return refuse(std::string(texts::kMalformedCall));
    const auto* key = object->if_contains("key");
    // A missing or wrong key, as from a frame that the injected scripts do not run in, is refused
    // as a command that is not allowed.
    if (!key || !key->is_string() || key->get_string() != impl->frame_key)
        return refuse(std::string(texts::kCommandNotAllowed) + std::string(command->get_string()));
    const auto* args = object->if_contains("args");
    PageCall call{.caller = {std::string(kMainWindow), impl->committed_origin},
                  .command = std::string(command->get_string()),
                  .args = args ? common::stringifyJson(*args) : std::string()};
    if (!impl->page_call_receiver) return refuse(std::string(texts::kCommandNotAllowed) + call.command);

    // The context and the reply get their own references, so they outlive this handler until the
    // answer is given.
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    // The once flag makes any later call of Respond do nothing, so the reply is returned and
    // unreferenced exactly once.
    auto once = std::make_shared<std::once_flag>();
    impl->page_call_receiver(std::move(call), [context, reply, once](CommandReply answer) {
        std::call_once(*once, [&] {
            // The receiver may answer from any thread, so the reply goes back through the GLib
            // loop to the UI thread.
            GtkShell::Impl::post([context, reply, answer = std::move(answer)] {
                if (answer.ok) {
                    JSCValue* result = jsc_value_new_string(context, answer.body.c_str());
                    webkit_script_message_reply_return_value(reply, result);
                    g_object_unref(result);
                } else {
                    webkit_script_message_reply_return_error_message(reply, answer.body.c_str());
                }
                webkit_script_message_reply_unref(reply);
                g_object_unref(context);
            });
        });
    });
    // TRUE tells WebKit that the reply will come later through the kept reference.
    return TRUE;
}

// The injected invoke channel; top frame only, before the page's scripts.
void install_invoke_channel(WebKitUserContentManager* manager, GtkShell::Impl* impl) {
    // The null world name registers the handler in the default script world, and the signal detail
    // below must equal kChannel.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::velkarin", G_CALLBACK(on_script_message),
                     impl);
    for (const auto& script : shell_scripts()) {
        std::string source(script.bytes);
        // Every occurrence of the slot gets the key, and the search starts over from the beginning
        // after each replacement.
        for (auto at = source.find(kFrameKeySlot); at != std::string::npos; at = source.find(kFrameKeySlot))
            source.replace(at, kFrameKeySlot.size(), impl->frame_key);
        // The key is written into the source itself, so each script carries this process's key.
        WebKitUserScript* user_script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, user_script);
        webkit_user_script_unref(user_script);
    }
}

// The WebDriver's session takes over the main view (the only page the driver may steer).
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    // Every create-web-view request gets the one main view instead of a new one.
    return static_cast<GtkShell::Impl*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The session reports the product name as its application.
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
    log_line("automation session started");
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    log_line("page load failed",
             {{"window", kMainWindow}, {"url", uri ? uri : ""}, {"error", error->message}});
    // FALSE lets WebKit go on with its own handling of the failure.
    return FALSE;
}

}  // namespace

GtkShell::GtkShell() : impl_(std::make_unique<Impl>()) {}

GtkShell::~GtkShell() {
    // This runs only while the window is alive, because on_destroy clears the pointer otherwise.
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

common::Result<std::shared_ptr<GtkShell>> GtkShell::create(int* argc, char*** argv, GtkShellOptions options) {
    // Unlike gtk_init, gtk_init_check returns false instead of ending the process when no display
    // can be opened.
    if (!gtk_init_check(argc, argv))
        return common::fail("the display cannot be opened (DISPLAY not set or not reachable)");
    std::shared_ptr<GtkShell> shell(new GtkShell());
    Impl& impl = *shell->impl_;

    WebKitWebContext* context = webkit_web_context_get_default();
    const std::string scheme(kAssetScheme);
    // The scheme and security settings go on the default context, which the view below is built
    // from.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marked secure so that pages of the asset scheme count as a secure origin to WebKit.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());

    impl.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl.window), std::string(kMainWindowTitle).c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl.window), kMainWindowWidth, kMainWindowHeight);
    gtk_window_set_position(GTK_WINDOW(impl.window), GTK_WIN_POS_CENTER);
    if (options.automation) {
        // Automation is allowed on the context before the view exists, and the view is marked as
        // controlled by automation to match.
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &impl);
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    install_invoke_channel(manager, &impl);
    impl.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "user-content-manager", manager, "is-controlled-by-automation",
                                             options.automation ? TRUE : FALSE, nullptr));
    // The view holds the manager now, so this reference is dropped.
    g_object_unref(manager);
    gtk_container_add(GTK_CONTAINER(impl.window), GTK_WIDGET(impl.view));

    // These callbacks receive &impl, which lives as long as the shell owns it.
    g_signal_connect(impl.window, "delete-event", G_CALLBACK(on_delete), &impl);
    g_signal_connect(impl.window, "destroy", G_CALLBACK(on_destroy), &impl);
    g_signal_connect(impl.window, "map", G_CALLBACK(on_map), nullptr);
    g_signal_connect(impl.window, "unmap", G_CALLBACK(on_unmap), nullptr);
    g_signal_connect(impl.view, "load-changed", G_CALLBACK(on_load_changed), &impl);
    g_signal_connect(impl.view, "decide-policy", G_CALLBACK(on_decide_policy), &impl);
    g_signal_connect(impl.view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
    g_signal_connect(impl.view, "notify::title", G_CALLBACK(on_title_changed), nullptr);
    g_signal_connect(impl.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

    // The window is shown and raised before the shell is returned.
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
        // Set before loading, so the decide-policy call for this address finds it and lets it into
        // the asset origin.
        impl_->native_target = url;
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

std::optional<bool> GtkShell::is_visible(std::string_view label) {
    return impl_->on_ui([&]() -> std::optional<bool> {
        if (!impl_->is_main(label)) return std::nullopt;
        // Reads the window's visible flag, which show and hide set.
        return gtk_widget_get_visible(impl_->window) != FALSE;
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
        // For any other label the handler is dropped.
        if (impl_->is_main(label)) impl_->close_handler = std::move(handler);
    });
}

void GtkShell::exit(int code) {
    impl_->on_ui([&] {
        impl_->exit_code = code;
        // gtk_main_quit makes gtk_main in run_loop return, and run_loop then reports this code.
        gtk_main_quit();
    });
}

void GtkShell::on_page_call(std::function<void(PageCall, Respond)> receiver) {
    impl_->on_ui([&] { impl_->page_call_receiver = std::move(receiver); });
}

void GtkShell::post(std::function<void()> work) {
    Impl::post(std::move(work));
}

int GtkShell::run_loop() {
    // Blocks until exit calls gtk_main_quit; queued posted work and on_ui tasks from other threads
    // run only while this loop runs.
    gtk_main();
    return impl_->exit_code;
}

}  // namespace velkarin::desktop

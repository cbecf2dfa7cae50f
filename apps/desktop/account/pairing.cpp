/*
 * Sends a pairing request to a panel, checks the panel's JSON answer and, on success, stores the
 * panel address, device id and token, restarts the node and points the main window at the panel.
 * The sign-in commands only steer the main window. open_login accepts a link only when it lies
 * under the paired panel's address, show_login loads the embedded sign-in page, and start_login
 * goes to the default panel. Each command answers with a SimpleResponse, which
 * simple_response_json turns into the {"ok","error"} text the pages receive.
 */
#include "account/pairing.hpp"

#include "account/texts.hpp"
#include "app/app_info.hpp"
#include "app/urls.hpp"
#include "settings/settings_file.hpp"
#include "supervision/runner.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/utf8.hpp"
#include "windows/main_window.hpp"

namespace velkarin::desktop {

namespace json = common::json;

namespace {

// A panel that never answers must not keep the pairing page waiting for ever; a slow one gets
// far more time than a pairing takes.
constexpr std::chrono::seconds kPairTimeout{120};

// Cuts leading and trailing blanks, so " ab \n" gives "ab"; empty or all-blank input gives an
// empty string.
std::string trimmed(std::string_view text) {
    constexpr const char* kBlanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

// Each field stays empty when its key is missing or null in the panel's answer.
struct PairResultData {
    std::optional<std::string> token;
    std::optional<std::string> deviceId;
    std::optional<std::string> error;
};

// Fails when the body is not JSON or not an object, or when a present, non-null field is not a
// string; the message then names that field, as {"token":5} gives "token: expected a string".
// Other keys are ignored.
common::Result<PairResultData> read_pair_result(std::string_view body) {
    auto parsed = common::parseJson(body);
    if (!parsed) return parsed.error();
    if (!parsed->is_object()) return common::fail("expected an object");
    const auto& obj = parsed->get_object();
    PairResultData data;
    // Each key is paired with the field it fills, so one set of checks covers all three.
    for (auto [key, field] :
         {std::pair{"token", &data.token}, {"deviceId", &data.deviceId}, {"error", &data.error}}) {
        const auto* v = obj.if_contains(key);
        if (!v || v->is_null()) continue;
        if (!v->is_string()) return common::fail(std::string(key) + ": expected a string");
        *field = std::string(v->get_string());
    }
    return data;
}

}  // namespace

std::string simple_response_json(const SimpleResponse& response) {
    json::object obj;
    obj["ok"] = response.ok;
    // A missing message is written as JSON null rather than left out, so the pages always see both
    // keys.
    obj["error"] = response.error ? json::value(*response.error) : json::value(nullptr);
    return common::stringifyJson(obj);
}

// Chosen at compile time: every build not for Apple reports "linux".
std::string_view build_platform() {
#ifdef __APPLE__
    return "darwin";
#else
    return "linux";
#endif
}

// A build for any other architecture stops at the #error below.
std::string_view build_arch() {
#if defined(__aarch64__)
    return "aarch64";
#elif defined(__x86_64__)
    return "x86_64";
#else
#error "velkarin-desktop is built for x86_64 and aarch64"
#endif
}

std::string pair_request_body(const PairRequest& request) {
    json::object body;
    body["arch"] = build_arch();
    body["code"] = trimmed(request.code);
    body["name"] = trimmed(request.name);
    body["platform"] = build_platform();
    return common::stringifyJson(body);
}

asio::awaitable<PairResponse> pair(std::shared_ptr<AppState> state, std::shared_ptr<WindowShell> shell,
                                   PairRequest payload) {
    // Trailing slashes are dropped first, so the request path joins with a single "/" and the
    // stored address is the same with or without them.
    const std::string panel = trim_trailing_slashes(payload.panelUrl);
    // Only http and https addresses are tried; anything else fails before any network use.
    if (!panel.starts_with("http://") && !panel.starts_with("https://"))
        co_return PairResponse::failure(std::string(texts::kPairBadAddress));

    common::HttpRequest request{.method = "POST",
                                .url = panel + "/api/devices/pair",
                                .headers = {{"content-type", "application/json"}},
                                .body = pair_request_body(payload),
                                .timeout = kPairTimeout,
                                .extraCaFile = common::extraCaFromEnvironment()};
    auto answer = co_await common::httpFetch(std::move(request));
    // A transport failure (no connection, timeout) appends the client's message to the fixed text.
    if (!answer) co_return PairResponse::failure(std::string(texts::kPairUnreachable) + answer.message());
    if (!answer->success()) {
        // The panel's error body is made valid UTF-8 before it goes into a message that is later
        // serialised as JSON text.
        const std::string body = common::toValidUtf8(answer->body);
        co_return PairResponse::failure(std::string(texts::kPairFailed) + body);
    }
    // The body is parsed only after a success status.
    auto data = read_pair_result(answer->body);
    if (!data) co_return PairResponse::failure(std::string(texts::kPairUnreadable) + data.message());
    // A panel "error" wins even when a token came with it.
    if (data->error) co_return PairResponse::failure(*data->error);
    // Both token and device id are required; either one alone is refused.
    if (!data->token || !data->deviceId) co_return PairResponse::failure(std::string(texts::kPairNoToken));

    {
        // The config lock is released at the end of this block, before stop_runner and
        // start_runner. The lock order puts child before config, and start_runner takes both.
        auto config = state->config.lock();
        config->panel_url = panel;
        config->device_id = data->deviceId;
        config->token = data->token;
        // The node is restarted with the new identity even when the settings could not be saved.
        (void)save_config(state->settings_path, *config, *state->vault);
    }
    stop_runner(*state);
    // Resetting the count makes the node with the new identity start from the base backoff rather
    // than from an earlier failure streak.
    state->restarts = 0;
    start_runner(state);

    if (shell->window_exists(kMainWindow)) {
        // A window whose address cannot be read counts as not showing the panel, and it is
        // navigated.
        const auto shown = shell->current_url(kMainWindow);
        if (!shown || !shown->starts_with(panel)) (void)shell->navigate(kMainWindow, app_url(panel));
    }
    co_return PairResponse::success();
}

SimpleResponse open_login(AppState& state, WindowShell& shell, const std::string& link) {
    const auto panel = state.config.lock()->panel_url;
    const auto refused = SimpleResponse::failure(std::string(texts::kLoginLinkRefused));
    // For a paired address P, P itself, P + "/x", P + "?a" and P + "#b" pass. P + "x.other" is
    // refused: its rest starts with "x", so the link names a different host that only begins like
    // P. No paired panel means every link is refused.
    if (!panel || !link.starts_with(*panel)) return refused;
    const std::string_view rest = std::string_view(link).substr(panel->size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return refused;
    // The link must also parse as a URL and the main window must exist; each failure gives the
    // same refusal text.
    if (!parses_as_url(link) || !shell.window_exists(kMainWindow)) return refused;
    (void)shell.navigate(kMainWindow, link);
    return SimpleResponse::success();
}

void show_login(WindowShell& shell) {
    // Without a main window there is nothing to show, and nothing is reported.
    if (!shell.window_exists(kMainWindow)) return;
    (void)shell.navigate(kMainWindow, asset_url(kLoginPage));
    show_and_focus(shell);
}

SimpleResponse start_login(WindowShell& shell) {
    const auto no_window = SimpleResponse::failure(std::string(texts::kNoWindow));
    if (!shell.window_exists(kMainWindow)) return no_window;
    // Uses the default panel, never the paired one; a target that does not parse is reported with
    // the no-window text.
    const std::string target = app_url(default_panel_url()) + "?masaustu=bagla";
    if (!parses_as_url(target)) return no_window;
    (void)shell.navigate(kMainWindow, target);
    return SimpleResponse::success();
}

}  // namespace velkarin::desktop

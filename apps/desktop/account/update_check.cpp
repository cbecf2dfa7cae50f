/*
 * check_update asks the paired panel, or the default one when none is paired, for
 * "<panel>/api/desktop/latest" and reads the answer's "version". It reports an update whenever
 * that version, with leading "v"s removed, differs from kVersion. Every failure goes through
 * failed, which still reports this build's version with updateAvailable false. update_check_json
 * writes absent fields as null.
 */
#include "account/update_check.hpp"

#include "account/texts.hpp"
#include "app/app_info.hpp"
#include "app/urls.hpp"
#include "velkarin/common/http_client.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {

namespace json = common::json;

namespace {

constexpr std::chrono::seconds kUpdateTimeout{5};

UpdateCheckResponse failed(std::string message) {
    return {std::string(kVersion), std::nullopt, false, std::move(message)};
}

// A missing or null "version" is not an error: it gives an empty value, so the answer carries no
// latest version and no update.
common::Result<std::optional<std::string>> read_version(std::string_view body) {
    auto parsed = common::parseJson(body);
    if (!parsed) return parsed.error();
    if (!parsed->is_object()) return common::fail("expected an object");
    const auto* v = parsed->get_object().if_contains("version");
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return common::fail("version: expected a string");
    return std::optional<std::string>(std::string(v->get_string()));
}

}  // namespace

asio::awaitable<UpdateCheckResponse> check_update(std::shared_ptr<AppState> state) {
    // The config lock is held only while the address is copied.
    const std::string panel =
        trim_trailing_slashes(state->config.lock()->panel_url.value_or(default_panel_url()));
    // A named request: g++ 12 destroys a braced temporary argument of a coroutine twice.
    common::HttpRequest request;
    request.url = panel + "/api/desktop/latest";
    request.timeout = kUpdateTimeout;
    request.extraCaFile = common::extraCaFromEnvironment();
    auto answer = co_await common::httpFetch(std::move(request));
    if (!answer) co_return failed(std::string(texts::kUpdateUnreachable) + answer.message());
    if (!answer->success()) {
        // The status code is followed by its standard reason phrase, as 404 gives "... HTTP 404
        // Not Found".
        const auto reason = http::obsolete_reason(static_cast<http::status>(answer->status));
        co_return failed(std::string(texts::kUpdateHttp) + std::to_string(answer->status) + " " +
                         std::string(reason));
    }
    auto version = read_version(answer->body);
    if (!version) co_return failed(std::string(texts::kUpdateUnreadable) + version.message());
    UpdateCheckResponse response{std::string(kVersion), *version, false, std::nullopt};
    if (*version) {
        std::string_view bare = **version;
        while (bare.starts_with('v')) bare.remove_prefix(1);
        response.updateAvailable = bare != kVersion;
    }
    co_return response;
}

std::string update_check_json(const UpdateCheckResponse& r) {
    json::object obj;
    obj["currentVersion"] = r.currentVersion;
    obj["latestVersion"] = r.latestVersion ? json::value(*r.latestVersion) : json::value(nullptr);
    obj["updateAvailable"] = r.updateAvailable;
    obj["error"] = r.error ? json::value(*r.error) : json::value(nullptr);
    return common::stringifyJson(obj);
}

}  // namespace velkarin::desktop

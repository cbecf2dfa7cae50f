/*
 * Answers the panel endpoints and the page files. panelRoute tries pairing, then the
 * latest-version endpoint, then the embedded assets, in that order. It returns nothing when none
 * match, so the caller can try its other routes. Each handler checks the HTTP method first and
 * answers 405 to any other method.
 */
#include "panel_routes.hpp"

#include "page_assets.hpp"
#include "texts.hpp"

namespace velkarin::devpanel {

namespace {

// POST /api/devices/pair {code, name, platform, arch} → {token, deviceId[, level, hardFloor]}.
// Codes stay valid after use: one code pairs any number of test devices.
Response pair(PanelState& state, const Request& request) {
    if (request.method() != http::verb::post)
        return errorResponse(request, http::status::method_not_allowed, texts::kMethodNotAllowed);
    const auto body = jsonObjectBody(request);
    if (!body) return errorResponse(request, http::status::bad_request, texts::kBodyNotJson);
    const auto code = common::stringMember(*body, "code");
    const auto name = common::stringMember(*body, "name");
    const auto platform = common::stringMember(*body, "platform");
    const auto arch = common::stringMember(*body, "arch");
    // When any of the four fields is not found as a string, the whole request is refused with 400.
    if (!code || !name || !platform || !arch) {
        return errorResponse(request, http::status::bad_request, texts::kPairFieldsInvalid);
    }
    // A wrong code is logged with the device name only, never the code, and answered 403.
    if (!state.pairingCodeMatches(*code)) {
        state.log().write(texts::kLogPairRefused, {{"name", *name}});
        return errorResponse(request, http::status::forbidden, texts::kBadPairingCode);
    }
    auto paired = state.pair(std::string(*name), std::string(*platform), std::string(*arch));
    // pair fails only when the token file cannot be written; that message goes to the client as a
    // 500.
    if (!paired) return errorResponse(request, http::status::internal_server_error, paired.message());
    // The plain token leaves the panel only here; the state keeps just its digest.
    json::object answer{{"token", paired->token}, {"deviceId", paired->device->deviceId}};
    // level and hardFloor are left out of the answer when the new device has none.
    if (paired->device->level) answer["level"] = *paired->device->level;
    if (paired->device->hardFloor) answer["hardFloor"] = *paired->device->hardFloor;
    return jsonResponse(request, http::status::ok, answer);
}

Response latest(const Request& request) {
    if (request.method() != http::verb::get)
        return errorResponse(request, http::status::method_not_allowed, texts::kMethodNotAllowed);
    return jsonResponse(request, http::status::ok, json::object{{"version", kLatestDesktopVersion}});
}

Response pageFile(const Request& request, const PageAsset& asset) {
    Response response{http::status::ok, request.version()};
    response.set(http::field::content_type, pageContentType(asset.path));
    response.set(http::field::cache_control, "no-store");
    // The page only talks to this origin, cannot be framed, and never leaks its address (which
    // carries the control token in the fragment) to anyone.
    response.set(
        "content-security-policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
        "frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.set("x-content-type-options", "nosniff");
    response.set("referrer-policy", "no-referrer");
    response.set(http::field::x_frame_options, "DENY");
    response.keep_alive(request.keep_alive());
    // Copies the embedded bytes into the body, so the asset stays unchanged for later requests.
    response.body() = std::string(asset.bytes);
    response.prepare_payload();
    return response;
}

}  // namespace

std::optional<Response> panelRoute(PanelState& state, const Request& request, std::string_view path) {
    if (path == "/api/devices/pair") return pair(state, request);
    if (path == "/api/desktop/latest") return latest(request);
    // Other paths are looked up among the embedded page files ("/" and "/app" map to the index),
    // and only GET is allowed on them.
    if (const auto* asset = findPageAsset(path)) {
        if (request.method() != http::verb::get)
            return errorResponse(request, http::status::method_not_allowed, texts::kMethodNotAllowed);
        return pageFile(request, *asset);
    }
    return std::nullopt;
}

}  // namespace velkarin::devpanel

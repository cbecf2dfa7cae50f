/*
 * Answers bridge HTTP requests and vets WebSocket upgrades with no I/O of its own. A request
 * passes answerFromHeader (OPTIONS gets 204, a bad token 401), then the body size limit, then
 * parseTarget and route: an unmatched method and path gives 404, a route error 400, and an object
 * 200. jsonAnswer shapes every response, echoing the Origin with CORS headers only when it starts
 * with an allowed prefix. The routes read and change the registry and cookie jar reached through
 * BridgeHttpState, which the caller owns.
 */
#include "bridge_http.hpp"

#include <openssl/crypto.h>

#include <boost/url/parse.hpp>

#include "bridge_texts.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace {

using common::trimSpace;

constexpr std::string_view kTokenHeader = "x-velkarin-bridge-token";

struct Target {
    std::string path;
    std::string queryToken;
};

// A target that does not parse leaves the path empty, which no route matches, so it ends as 404. A
// bare "?token" with no "=" has no value and is ignored.
Target parseTarget(std::string_view target) {
    Target out;
    auto url = boost::urls::parse_origin_form(target);
    if (!url) return out;
    out.path = url->path();
    if (auto it = url->params().find("token"); it != url->params().end() && (*it).has_value)
        out.queryToken = (*it).value;
    return out;
}

bool originAllowed(std::string_view origin, const std::vector<std::string>& allowed) {
    for (const auto& prefix : allowed)
        if (origin.starts_with(prefix)) return true;
    return false;
}

BridgeResponse jsonAnswer(const BridgeRequestHeader& header, const std::vector<std::string>& allowedOrigins,
                          http::status status, const json::object& body) {
    BridgeResponse response{status, header.version()};
    // Keep-alive follows the request's version and Connection header, read through a header-only
    // request built from the header.
    response.keep_alive(http::request<http::empty_body>(header).keep_alive());
    if (const auto origin = header[http::field::origin];
        !origin.empty() && originAllowed(origin, allowedOrigins)) {
        response.set(http::field::access_control_allow_origin, origin);
        // Vary tells caches that the answer depends on Origin, since the CORS headers are sent
        // only for allowed ones.
        response.set(http::field::vary, "Origin");
        response.set(http::field::access_control_allow_headers,
                     "Authorization, Content-Type, X-Velkarin-Bridge-Token");
        response.set(http::field::access_control_allow_methods, "GET, POST, DELETE, OPTIONS");
    }
    // A 204 carries no body or content type; prepare_payload then sets the length fields from
    // whatever body there is.
    if (status != http::status::no_content) {
        response.set(http::field::content_type, "application/json; charset=utf-8");
        response.body() = common::stringifyJson(body);
    }
    response.prepare_payload();
    return response;
}

BridgeResponse failure(const BridgeRequestHeader& header, const BridgeHttpState& state, http::status status,
                       std::string_view message) {
    return jsonAnswer(header, state.allowedOrigins, status, {{"ok", false}, {"error", message}});
}

common::Result<json::object> bodyObject(const std::string& body) {
    // A blank body reads as an empty object, so a POST without a body fails on its missing fields
    // rather than on JSON.
    if (trimSpace(body).empty()) return json::object{};
    auto parsed = common::parseJson(body);
    if (!parsed) return common::fail(std::string(bridge_texts::kInvalidJsonBody));
    if (!parsed->is_object()) return common::fail(std::string(bridge_texts::kObjectExpected));
    return std::move(parsed->get_object());
}

json::array textArray(const std::vector<std::string>& items) {
    json::array out;
    for (const auto& item : items) out.emplace_back(item);
    return out;
}

std::string trimmedMember(const json::object& body, std::string_view key) {
    return std::string(trimSpace(common::stringMember(body, key).value_or("")));
}

common::Result<json::object> registerSlot(const json::object& body, ExtensionSlotRegistry& registry) {
    std::string id = trimmedMember(body, "id");
    const std::string dir = trimmedMember(body, "dir");
    if (id.empty() || dir.empty()) return common::fail(std::string(bridge_texts::kSlotFieldsRequired));
    auto slot = validateExtensionSlot(std::move(id), dir);
    if (!slot) return slot.error();
    // The answer takes the slot's JSON before the slot is moved into the registry, and
    // chromiumArgs is read after registering so it includes the new slot.
    json::object answer{{"ok", true}, {"slot", slot->toJson()}};
    registry.registerSlot(std::move(slot).value());
    answer["chromiumArgs"] = textArray(registry.chromiumArgs());
    return answer;
}

common::Result<json::object> importCookies(const json::object& body, CookieJar& jar) {
    const std::string raw(common::stringMember(body, "raw").value_or(""));
    std::vector<std::string> domains;
    // Entries that are not strings or are blank are dropped; an allowedDomains that is missing,
    // not an array, or left empty fails the request.
    if (const auto* list = body.if_contains("allowedDomains"); list && list->is_array()) {
        for (const auto& entry : list->get_array())
            if (entry.is_string() && !trimSpace(entry.get_string()).empty())
                domains.emplace_back(entry.get_string());
    }
    if (trimSpace(raw).empty() || domains.empty())
        return common::fail(std::string(bridge_texts::kImportFieldsRequired));
    auto imported = jar.importIsolated(raw, domains);
    if (!imported) return imported.error();
    json::object answer{{"ok", true}};
    // The import's counts, rejections and preview are merged into the answer beside ok.
    for (auto& member : imported->toJson()) answer.emplace(member.key(), std::move(member.value()));
    return answer;
}

// The routed answer of an authorized request: the JSON object, or a failure for a 400.
std::optional<common::Result<json::object>> route(const BridgeRequest& request, std::string_view path,
                                                  BridgeHttpState& state) {
    const auto method = request.method();
    if (method == http::verb::get && path == "/v1/health") {
        return json::object{{"ok", true},
                            {"bridgeVersion", kBridgeVersion},
                            {"connected", state.extensionConnected},
                            {"slots", state.registry.slotsJson()},
                            {"cookieCount", state.jar.size()},
                            {"cookieDomains", textArray(state.jar.domains())}};
    }
    if (method == http::verb::get && path == "/v1/slots") {
        return json::object{{"ok", true},
                            {"slots", state.registry.slotsJson()},
                            {"chromiumArgs", textArray(state.registry.chromiumArgs())}};
    }
    if (method == http::verb::get && path == "/v1/cookies/summary")
        return json::object{{"ok", true}, {"cookies", state.jar.redactedSummary()}};
    if (method == http::verb::delete_ && path == "/v1/cookies") {
        state.jar.clear();
        return json::object{{"ok", true}};
    }
    const bool registering = method == http::verb::post && path == "/v1/slots/register";
    const bool importing = method == http::verb::post && path == "/v1/cookies/import";
    // Any other method and path pair, such as POST on /v1/health, gives nothing and so a 404; only
    // the two POST routes parse the body.
    if (!registering && !importing) return std::nullopt;
    auto body = bodyObject(request.body());
    if (!body) return body.error();
    return registering ? registerSlot(*body, state.registry) : importCookies(*body, state.jar);
}

}  // namespace

std::vector<std::string> defaultAllowedOrigins() {
    return {"chrome-extension://", "moz-extension://"};
}

std::string requestToken(const BridgeRequestHeader& header) {
    // Seven characters, space included, compared ignoring case: "BEARER abc " yields "abc". An
    // Authorization header with another scheme, such as Basic, falls through to the custom header
    // and then to the query.
    constexpr std::string_view kBearer = "bearer ";
    const std::string_view authorization = header[http::field::authorization];
    if (authorization.size() >= kBearer.size() &&
        beast::iequals(authorization.substr(0, kBearer.size()), kBearer))
        return std::string(trimSpace(authorization.substr(kBearer.size())));
    if (const auto it = header.find(kTokenHeader); it != header.end())
        return std::string(trimSpace(it->value()));
    return parseTarget(header.target()).queryToken;
}

bool tokensEqual(std::string_view given, std::string_view token) {
    // CRYPTO_memcmp takes time independent of the bytes compared; the length check comes first
    // because it needs equal sizes.
    return given.size() == token.size() && CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::optional<BridgeResponse> answerFromHeader(const BridgeRequestHeader& header,
                                               const BridgeHttpState& state) {
    // OPTIONS skips the token so that CORS preflights, which browsers send without Authorization
    // or custom headers, can succeed.
    if (header.method() == http::verb::options)
        return jsonAnswer(header, state.allowedOrigins, http::status::no_content, {});
    if (!tokensEqual(requestToken(header), state.token))
        return failure(header, state, http::status::unauthorized, bridge_texts::kUnauthorized);
    return std::nullopt;
}

BridgeResponse bodyTooLargeAnswer(const BridgeRequestHeader& header, const BridgeHttpState& state) {
    // Closing the connection keeps the unread rest of the body from being parsed as the start of a
    // following request.
    auto answer = failure(header, state, http::status::bad_request, bridge_texts::kBodyTooLarge);
    answer.keep_alive(false);  // the rest of the body is never read
    return answer;
}

BridgeResponse answerBridgeRequest(const BridgeRequest& request, BridgeHttpState& state) {
    if (auto early = answerFromHeader(request, state)) return std::move(*early);
    // The limit is checked here as well, so a caller handing over a complete request gets the same
    // 400 as on the header path.
    if (request.body().size() > kBridgeMaxBodyBytes) return bodyTooLargeAnswer(request, state);
    const Target target = parseTarget(request.target());
    auto routed = route(request, target.path, state);
    if (!routed) return failure(request, state, http::status::not_found, bridge_texts::kUnknownRoute);
    if (!*routed) return failure(request, state, http::status::bad_request, routed->message());
    return jsonAnswer(request, state.allowedOrigins, http::status::ok, routed->value());
}

bool extensionUpgradeAllowed(const BridgeRequestHeader& header, std::string_view token,
                             const std::vector<std::string>& allowedOrigins) {
    if (parseTarget(header.target()).path != kExtensionSocketPath) return false;
    const auto origin = header.find(http::field::origin);
    // An absent Origin is accepted; a present one must match a prefix and is refused before the
    // token is compared.
    if (origin != header.end() && !originAllowed(origin->value(), allowedOrigins)) return false;
    return tokensEqual(requestToken(header), token);
}

}  // namespace velkarin::node_core

/*
 * Builds the JSON answers that routes return and reads JSON object bodies. errorResponse wraps its
 * text in an object and passes it to jsonResponse, which sets the headers and the length.
 */
#include "http_types.hpp"

namespace velkarin::devpanel {

Response jsonResponse(const Request& request, http::status status, const common::json::value& body) {
    Response response{status, request.version()};
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = common::stringifyJson(body);
    // Derives the length header from the body, so it must follow the body assignment.
    response.prepare_payload();
    return response;
}

Response errorResponse(const Request& request, http::status status, std::string_view text) {
    return jsonResponse(request, status, common::json::object{{"error", text}});
}

std::optional<common::json::object> jsonObjectBody(const Request& request) {
    auto parsed = common::parseJson(request.body());
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return std::move(parsed->get_object());
}

}  // namespace velkarin::devpanel

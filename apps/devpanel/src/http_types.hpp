#pragma once
// HTTP requests and answers of the devpanel, and the small helpers every route uses.
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::devpanel {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

//! An answer with a JSON body, keeping the request's HTTP version and keep-alive wish.
Response jsonResponse(const Request& request, http::status status, const common::json::value& body);

//! An answer {"error": text}.
Response errorResponse(const Request& request, http::status status, std::string_view text);

//! The request body as a JSON object, or nothing when it is not one.
std::optional<common::json::object> jsonObjectBody(const Request& request);

}  // namespace velkarin::devpanel

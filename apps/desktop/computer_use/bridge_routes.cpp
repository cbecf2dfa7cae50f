#include "computer_use/bridge_routes.hpp"

#include "computer_use/strict_json.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop {

namespace {

BridgeRoute open_url_route(std::string_view body) {
    auto value = read_json_unrepeated(body);
    if (value && value->is_object())
        if (const auto* url = value->get_object().if_contains("url"); url && url->is_string())
            return RouteOpenUrl{std::string(url->get_string())};
    return RouteFailure{400, std::string(cu_texts::kBadOpenUrlBody)};
}

BridgeRoute desktop_act_route(std::string_view body) {
    auto request = read_desktop_action(body);
    if (!request) return RouteFailure{400, std::string(cu_texts::kBadDesktopActBody) + request.message()};
    return RouteDesktopAct{std::move(*request)};
}

}  // namespace

BridgeRoute route_http_request(std::string_view method, std::string_view path, std::string_view body) {
    if (method == "GET" && path == "/health") return RouteHealth{};
    if (method == "POST" && path == "/open_url") return open_url_route(body);
    if (method == "POST" && path == "/screenshot") return RouteScreenshot{};
    if (method == "POST" && path == "/desktop_act") return desktop_act_route(body);
    return RouteFailure{404, std::string(cu_texts::kUnknownRoute)};
}

}  // namespace velkarin::desktop

#pragma once
// What a bridge request asks for, decided from its method, path and body alone. Method and path
// are compared exactly: a query string or a trailing slash matches no route.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "computer_use/desktop_action.hpp"

namespace velkarin::desktop {

struct RouteHealth {};
struct RouteOpenUrl {
    std::string url;
};
struct RouteScreenshot {};
struct RouteDesktopAct {
    DesktopActionRequest request;
};
//! Answered with `status`, the reason "Error" and {"error":<message>,"ok":false}.
struct RouteFailure {
    uint16_t status;
    std::string message;
};

using BridgeRoute = std::variant<RouteHealth, RouteOpenUrl, RouteScreenshot, RouteDesktopAct, RouteFailure>;

//! GET /health; POST /open_url with {"url": text}; POST /screenshot (body ignored); POST
//! /desktop_act with a desktop action. A body that does not read is a 400 failure, anything else 404.
BridgeRoute route_http_request(std::string_view method, std::string_view path, std::string_view body);

}  // namespace velkarin::desktop

/*
 * Provides the shell's build-time facts. These are the web domain, the default panel address
 * (which the environment can override) and its origin, URLs of embedded pages, and the
 * content-security policy text for a domain.
 */
#include "app/app_info.hpp"

#include <cstdlib>

#include "app/urls.hpp"
#include "velkarin/common/url.hpp"

namespace velkarin::desktop {

std::string_view web_domain() {
    return VELKARIN_WEB_DOMAIN;
}

std::string default_panel_url() {
    const char* chosen = std::getenv("VELKARIN_DEFAULT_PANEL_URL");
    // An empty VELKARIN_DEFAULT_PANEL_URL counts as unset.
    return trim_trailing_slashes(chosen && *chosen ? chosen : VELKARIN_DEFAULT_PANEL_URL);
}

std::string default_panel_origin() {
    auto parsed = common::parseUrl(default_panel_url());
    // An address that does not parse gives an empty origin.
    return parsed ? parsed->origin() : std::string();
}

std::string asset_url(std::string_view path) {
    return std::string(kAssetOrigin) + std::string(path);
}

std::string content_security_policy(std::string_view domain) {
    const std::string d(domain);
    const std::string https = "https://" + d + " https://*." + d;
    const std::string wss = "wss://" + d + " wss://*." + d;
    return "default-src 'self' " + https + "; connect-src 'self' " + https + " " + wss +
           " http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:*"
           "; img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'"
           "; script-src 'self' 'unsafe-inline'; font-src 'self' data:";
}

}  // namespace velkarin::desktop

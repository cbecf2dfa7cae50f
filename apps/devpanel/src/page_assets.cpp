#include "page_assets.hpp"

namespace velkarin::devpanel {

const PageAsset* findPageAsset(std::string_view path) {
    // "/app" is where a desktop shell opens the panel's web application after pairing.
    if (path == "/" || path == "/app") path = "/index.html";
    for (const auto& asset : pageAssets()) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

std::string_view pageContentType(std::string_view path) {
    if (path.ends_with(".html")) return "text/html; charset=utf-8";
    if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (path.ends_with(".css")) return "text/css; charset=utf-8";
    if (path.ends_with(".svg")) return "image/svg+xml";
    if (path.ends_with(".png")) return "image/png";
    return "application/octet-stream";
}

}  // namespace velkarin::devpanel

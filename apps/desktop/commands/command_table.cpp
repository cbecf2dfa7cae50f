#include "commands/command_table.hpp"

#include <algorithm>

#include "app/app_info.hpp"
#include "computer_use/cursor_overlay.hpp"
#include "velkarin/common/url.hpp"

namespace velkarin::desktop {

namespace {

enum class Grant { none, local, panel, overlay };

// The grant a page holds; local wins over panel, which also names the asset origin.
Grant grant_of(const Caller& caller, std::string_view panel_origin) {
    if (caller.window == kOverlayWindow) return Grant::overlay;
    if (caller.window != kMainWindow || !caller.origin) return Grant::none;
    if (*caller.origin == kAssetOrigin) return Grant::local;
    if (!panel_origin.empty() && *caller.origin == panel_origin) return Grant::panel;
    return Grant::none;
}

}  // namespace

bool is_command(std::string_view name) {
    return std::find(kCommands.begin(), kCommands.end(), name) != kCommands.end();
}

std::string permission_of(std::string_view command) {
    std::string id = "allow-" + std::string(command);
    std::replace(id.begin(), id.end(), '_', '-');
    return id;
}

std::optional<std::string> origin_of(std::string_view url) {
    if (url.starts_with(kAssetOrigin) &&
        (url.size() == kAssetOrigin.size() || url[kAssetOrigin.size()] == '/'))
        return std::string(kAssetOrigin);
    auto parsed = common::parseUrl(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return std::nullopt;
    if (parsed->hasUserInfo) return std::nullopt;
    return parsed->origin();
}

bool permitted(const Caller& caller, std::string_view command, std::string_view panel_origin) {
    if (!is_command(command)) return false;
    switch (grant_of(caller, panel_origin)) {
        case Grant::local:
            return true;
        case Grant::panel:
            return command == "info" || command == "pair";
        case Grant::overlay:
        case Grant::none:
            return false;
    }
    return false;
}

bool may_listen(const Caller& caller, std::string_view panel_origin) {
    return grant_of(caller, panel_origin) != Grant::none;
}

}  // namespace velkarin::desktop

#include "commands/info.hpp"

#include <unistd.h>

#include <climits>

#include "velkarin/common/json.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::desktop {

namespace json = common::json;

std::string host_name() {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "Velkarin-PC";
    return common::toValidUtf8(buffer);
}

InfoResponse info(AppState& state) {
    InfoResponse r;
    r.hostname = host_name();
    // Lock order: config before status.
    auto config = state.config.lock();
    r.panelUrl = config->panel_url;
    r.deviceId = config->device_id;
    r.isPaired = config->token.has_value() && config->panel_url.has_value();
    r.status = state.status.get();
    return r;
}

std::string info_json(const InfoResponse& r) {
    auto text_or_null = [](const std::optional<std::string>& t) {
        return t ? json::value(*t) : json::value(nullptr);
    };
    json::object obj;
    obj["hostname"] = r.hostname;
    obj["panelUrl"] = text_or_null(r.panelUrl);
    obj["isPaired"] = r.isPaired;
    obj["deviceId"] = text_or_null(r.deviceId);
    obj["status"] = r.status;
    return common::stringifyJson(obj);
}

}  // namespace velkarin::desktop

#include "computer_use/desktop_action.hpp"

#include "computer_use/computer_use.hpp"
#include "computer_use/platform_driver/platform_driver.hpp"
#include "computer_use/strict_json.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop {

namespace {

namespace json = common::json;

constexpr MemberAlias kAliases[] = {{"action_type", "type"}, {"delta_y", "deltaY"}, {"agent_id", "agentId"}};

}  // namespace

common::Result<DesktopActionRequest> desktop_action_from_json(const json::value& value) {
    if (!value.is_object()) return common::fail("invalid type: expected an object");
    const json::object& o = value.get_object();
    DesktopActionRequest r;
    std::optional<std::string> type;
    if (auto s = read_optional_text(o, "type", "action_type", type); !s) return s.error();
    if (!type) return common::fail("missing field `type`");
    r.type = std::move(*type);
    for (auto status :
         {read_optional_i32(o, "x", {}, r.x), read_optional_i32(o, "y", {}, r.y),
          read_optional_text(o, "text", {}, r.text), read_optional_text(o, "key", {}, r.key),
          read_optional_i32(o, "deltaY", "delta_y", r.delta_y), read_optional_text(o, "label", {}, r.label),
          read_optional_text(o, "agentId", "agent_id", r.agent_id)})
        if (!status) return status.error();
    return r;
}

common::Result<DesktopActionRequest> read_desktop_action(std::string_view body) {
    auto value = read_json_unrepeated(body, kAliases);
    if (!value) return value.error();
    return desktop_action_from_json(*value);
}

json::value to_json(const DesktopActionResponse& response) {
    json::object o;
    o["ok"] = true;
    o["action"] = response.action;
    o["x"] = response.x ? json::value(*response.x) : json::value(nullptr);
    o["y"] = response.y ? json::value(*response.y) : json::value(nullptr);
    return o;
}

common::Status check_coordinate(int32_t value) {
    if (value < 0 || value > kCoordinateMax)
        return common::fail(std::string(cu_texts::kOutOfRange) + std::to_string(value));
    return common::Ok{};
}

common::Result<DesktopActionResponse> execute_desktop_action(ComputerUse& cu,
                                                             const DesktopActionRequest& request) {
    if (request.type == "cursor_hide") {
        hide_cursor_overlay(*cu.overlay);
        return DesktopActionResponse{request.type, request.x, request.y};
    }
    if (request.x && request.y) {
        if (auto s = check_coordinate(*request.x); !s) return s.error();
        if (auto s = check_coordinate(*request.y); !s) return s.error();
        (void)update_cursor_overlay(*cu.overlay, CursorOverlayPayload{.x = *request.x,
                                                                      .y = *request.y,
                                                                      .action = request.type,
                                                                      .label = request.label,
                                                                      .agent_id = request.agent_id,
                                                                      .visible = true});
    }
    auto done = platform_driver::execute_os_action(*cu.driver, request);
    if (!done) return done.error();
    return DesktopActionResponse{request.type, done->first, done->second};
}

}  // namespace velkarin::desktop

#include "computer_use/desktop_action.hpp"

#include <limits>

#include "computer_use/computer_use.hpp"
#include "computer_use/platform_driver/platform_driver.hpp"
#include "computer_use/strict_json.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop {

namespace {

namespace json = common::json;

constexpr MemberAlias kAliases[] = {{"action_type", "type"}, {"delta_y", "deltaY"}, {"agent_id", "agentId"}};

// An optional 32-bit integer member: absent or null is nothing.
common::Status read_int(const json::object& object, std::string_view name, std::string_view alias,
                        std::optional<int32_t>& out) {
    const json::value* v = member_or_alias(object, name, alias);
    if (!v || v->is_null()) return common::Ok{};
    if (v->is_int64()) {
        const int64_t n = v->get_int64();
        if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
            out = static_cast<int32_t>(n);
            return common::Ok{};
        }
    }
    return common::fail("invalid value for field `" + std::string(name) + "`: expected i32, found " +
                        common::stringifyJson(*v));
}

// An optional text member: absent or null is nothing.
common::Status read_text(const json::object& object, std::string_view name, std::string_view alias,
                         std::optional<std::string>& out) {
    const json::value* v = member_or_alias(object, name, alias);
    if (!v || v->is_null()) return common::Ok{};
    if (!v->is_string())
        return common::fail("invalid type for field `" + std::string(name) + "`: expected a string");
    out = std::string(v->get_string());
    return common::Ok{};
}

}  // namespace

common::Result<DesktopActionRequest> desktop_action_from_json(const json::value& value) {
    if (!value.is_object()) return common::fail("invalid type: expected an object");
    const json::object& o = value.get_object();
    DesktopActionRequest r;
    std::optional<std::string> type;
    if (auto s = read_text(o, "type", "action_type", type); !s) return s.error();
    if (!type) return common::fail("missing field `type`");
    r.type = std::move(*type);
    for (auto status :
         {read_int(o, "x", {}, r.x), read_int(o, "y", {}, r.y), read_text(o, "text", {}, r.text),
          read_text(o, "key", {}, r.key), read_int(o, "deltaY", "delta_y", r.delta_y),
          read_text(o, "label", {}, r.label), read_text(o, "agentId", "agent_id", r.agent_id)})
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

#include "computer_use/cursor_overlay.hpp"

#include <algorithm>

#include "computer_use/strict_json.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop {

namespace {

namespace json = common::json;

json::value optional_text(const std::optional<std::string>& text) {
    return text ? json::value(*text) : json::value(nullptr);
}

common::Status required_i32(const json::object& o, std::string_view name, int32_t& out) {
    std::optional<int32_t> value;
    if (auto s = read_optional_i32(o, name, {}, value); !s) return s;
    if (!value) return common::fail("missing field `" + std::string(name) + "`");
    out = *value;
    return common::Ok{};
}

}  // namespace

json::value to_json(const CursorOverlayPayload& p) {
    json::object o;
    o["x"] = p.x;
    o["y"] = p.y;
    o["action"] = p.action;
    o["label"] = optional_text(p.label);
    o["agentId"] = optional_text(p.agent_id);
    o["visible"] = p.visible ? json::value(*p.visible) : json::value(nullptr);
    return o;
}

common::Result<CursorOverlayPayload> overlay_payload_from_json(const json::value& value) {
    if (!value.is_object()) return common::fail("invalid type: expected an object");
    const json::object& o = value.get_object();
    CursorOverlayPayload p;
    if (auto s = required_i32(o, "x", p.x); !s) return s.error();
    if (auto s = required_i32(o, "y", p.y); !s) return s.error();
    const json::value* action = o.if_contains("action");
    if (!action) return common::fail("missing field `action`");
    if (!action->is_string()) return common::fail("invalid type for field `action`: expected a string");
    p.action = std::string(action->get_string());
    if (auto s = read_optional_text(o, "label", {}, p.label); !s) return s.error();
    if (auto s = read_optional_text(o, "agentId", "agent_id", p.agent_id); !s) return s.error();
    if (const json::value* visible = o.if_contains("visible"); visible && !visible->is_null()) {
        if (!visible->is_bool()) return common::fail("invalid type for field `visible`: expected a boolean");
        p.visible = visible->get_bool();
    }
    return p;
}

OverlayPosition overlay_position(int32_t x, int32_t y) {
    return {std::clamp<int32_t>(x, 0, kOverlayPointMax) + kOverlayOffset,
            std::clamp<int32_t>(y, 0, kOverlayPointMax) + kOverlayOffset};
}

common::Status update_cursor_overlay(OverlayWindow& overlay, const CursorOverlayPayload& payload) {
    if (payload.visible == false || payload.action == "cursor_hide") {
        hide_cursor_overlay(overlay);
        return common::Ok{};
    }
    if (!overlay.exists()) {
        if (auto created = overlay.ensure_created(); !created)
            return common::fail(std::string(cu_texts::kOverlayFailed) + created.message());
    }
    overlay.ignore_mouse();
    overlay.move_to(overlay_position(payload.x, payload.y));
    overlay.show();
    overlay.send_update(to_json(payload));
    return common::Ok{};
}

void hide_cursor_overlay(OverlayWindow& overlay) {
    if (overlay.exists()) overlay.hide();
}

}  // namespace velkarin::desktop

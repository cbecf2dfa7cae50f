#include "computer_use/cursor_overlay.hpp"

#include <algorithm>
#include <limits>

#include "computer_use/strict_json.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop {

namespace {

namespace json = common::json;

json::value optional_text(const std::optional<std::string>& text) {
    return text ? json::value(*text) : json::value(nullptr);
}

common::Status required_int(const json::object& o, std::string_view name, int32_t& out) {
    const json::value* v = o.if_contains(name);
    if (!v) return common::fail("missing field `" + std::string(name) + "`");
    if (v->is_int64() && v->get_int64() >= std::numeric_limits<int32_t>::min() &&
        v->get_int64() <= std::numeric_limits<int32_t>::max()) {
        out = static_cast<int32_t>(v->get_int64());
        return common::Ok{};
    }
    return common::fail("invalid value for field `" + std::string(name) + "`: expected i32");
}

common::Status optional_text_member(const json::object& o, std::string_view name, std::string_view alias,
                                    std::optional<std::string>& out) {
    const json::value* v = member_or_alias(o, name, alias);
    if (!v || v->is_null()) return common::Ok{};
    if (!v->is_string())
        return common::fail("invalid type for field `" + std::string(name) + "`: expected a string");
    out = std::string(v->get_string());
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
    if (auto s = required_int(o, "x", p.x); !s) return s.error();
    if (auto s = required_int(o, "y", p.y); !s) return s.error();
    const json::value* action = o.if_contains("action");
    if (!action) return common::fail("missing field `action`");
    if (!action->is_string()) return common::fail("invalid type for field `action`: expected a string");
    p.action = std::string(action->get_string());
    if (auto s = optional_text_member(o, "label", {}, p.label); !s) return s.error();
    if (auto s = optional_text_member(o, "agentId", "agent_id", p.agent_id); !s) return s.error();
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

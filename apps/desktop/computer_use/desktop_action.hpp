#pragma once
// Desktop actions: one step of an agent on the user's screen (move, click, double click, right click,
// type, key, scroll, show or hide the cursor overlay). A request is validated, the cursor overlay
// is moved to its point so the user sees where the agent works, and the platform's tools carry it
// out (platform_driver).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

struct ComputerUse;

//! Both axes of a point must lie within 0..kCoordinateMax (inclusive).
inline constexpr int32_t kCoordinateMax = 16384;

struct DesktopActionRequest {
    std::string type;  //!< also accepted as `action_type`
    std::optional<int32_t> x{};
    std::optional<int32_t> y{};
    std::optional<std::string> text{};
    std::optional<std::string> key{};
    std::optional<int32_t> delta_y{};  //!< `deltaY` (`delta_y`); carried, used by no action
    std::optional<std::string> label{};
    std::optional<std::string> agent_id{};  //!< `agentId` (`agent_id`)
};

//! The request in a JSON value: `type` a text; `x`, `y`, `deltaY` integers in the signed 32-bit
//! range (no fraction, no exponent, not quoted) or null; the texts texts or null; unknown members
//! ignored. The error describes the problem.
common::Result<DesktopActionRequest> desktop_action_from_json(const common::json::value& value);

//! The request in a body: as desktop_action_from_json, and a member given twice (also once under
//! each of its names) makes it invalid.
common::Result<DesktopActionRequest> read_desktop_action(std::string_view body);

//! {"ok":true,"action":<type>,"x":<x or null>,"y":<y or null>}, members in this order.
struct DesktopActionResponse {
    std::string action;
    std::optional<int32_t> x;
    std::optional<int32_t> y;
};
common::json::value to_json(const DesktopActionResponse& response);

//! The range message when `value` lies outside 0..kCoordinateMax.
common::Status check_coordinate(int32_t value);

//! Runs one action: "cursor_hide" hides the overlay and nothing else; a point is range-checked
//! (x first), then shown on the overlay (whose failure is ignored); then the platform's tool runs.
//! Blocking: it waits for the tool.
[[nodiscard]] common::Result<DesktopActionResponse> execute_desktop_action(
    ComputerUse& cu, const DesktopActionRequest& request);

}  // namespace velkarin::desktop

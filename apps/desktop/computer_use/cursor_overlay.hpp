#pragma once
// The cursor overlay: a small transparent, click-through window that follows the point of the
// agent's last action and shows its name and what it does. It is created on the first update that
// is not a hide and lives until the process ends, shown or hidden.
//
// OverlayWindow is the seam to the window system (GTK in overlay/, a fake in tests); the logic of
// an update is here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

//! Label of the overlay window and its fixed look.
inline constexpr std::string_view kOverlayWindow = "cursor-overlay";
inline constexpr std::string_view kOverlayTitle = "Velkarin İmleç";
inline constexpr std::string_view kOverlayPage = "/cursor-overlay.html";
inline constexpr std::string_view kOverlayEvent = "cursor-update";
inline constexpr int kOverlayWidth = 260;           //!< logical pixels
inline constexpr int kOverlayHeight = 52;           //!< logical pixels
inline constexpr int kOverlayOffset = 14;           //!< pixels right of and below the point
inline constexpr int32_t kOverlayPointMax = 16370;  //!< the point is clamped to 0..this first

struct CursorOverlayPayload {
    int32_t x = 0;
    int32_t y = 0;
    std::string action;
    std::optional<std::string> label{};
    std::optional<std::string> agent_id{};  //!< `agentId` (`agent_id`)
    std::optional<bool> visible{};
};

//! {"x","y","action","label","agentId","visible"} in this order, absent members as null.
common::json::value to_json(const CursorOverlayPayload& payload);
//! The payload in a JSON value: `x`, `y` 32-bit integers and `action` a text are required; `label`,
//! `agentId` (`agent_id`) texts or null, `visible` a boolean or null; other members ignored.
common::Result<CursorOverlayPayload> overlay_payload_from_json(const common::json::value& value);

//! The window's top-left corner, in physical pixels, for the point (x, y).
struct OverlayPosition {
    int x;
    int y;
};
OverlayPosition overlay_position(int32_t x, int32_t y);

//! The window system's side. Every call may come from any thread; implementations hand the work
//! to their UI thread. Only create() waits for it.
class OverlayWindow {
  public:
    virtual ~OverlayWindow() = default;
    //! Creates the window (hidden) unless it exists; the error says why it could not be.
    [[nodiscard]] virtual common::Status ensure_created() = 0;
    virtual bool exists() = 0;
    //! Lets clicks pass through to the windows below.
    virtual void ignore_mouse() = 0;
    virtual void move_to(OverlayPosition position) = 0;
    virtual void show() = 0;
    //! Hides the window when it exists.
    virtual void hide() = 0;
    //! Sends the event "cursor-update" with `payload` to the overlay's page.
    virtual void send_update(const common::json::value& payload) = 0;
};

//! Shows the overlay at the payload's point and tells its page, or hides it (`visible` false or
//! the action "cursor_hide"). The only error is the window's creation:
//! "İmleç katmanı açılamadı: {error}".
[[nodiscard]] common::Status update_cursor_overlay(OverlayWindow& overlay,
                                                   const CursorOverlayPayload& payload);

//! Hides the overlay if it exists; never fails.
void hide_cursor_overlay(OverlayWindow& overlay);

}  // namespace velkarin::desktop

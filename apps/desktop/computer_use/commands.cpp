#include "computer_use/commands.hpp"

#include "computer_use/desktop_action.hpp"
#include "computer_use/platform_driver/screen_capture.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop {

common::Result<common::json::value> desktop_computer_use_act(ComputerUse& cu,
                                                             const common::json::value& payload) {
    auto request = desktop_action_from_json(payload);
    if (!request) return request.error();
    auto done = execute_desktop_action(cu, *request);
    if (!done) return done.error();
    return to_json(*done);
}

common::Result<common::json::value> desktop_screenshot(ComputerUse& cu) {
    try {
        auto shot = platform_driver::capture_screenshot(*cu.driver);
        if (!shot) return shot.error();
        return to_json(*shot);
    } catch (const std::exception& e) {
        return common::fail(std::string(cu_texts::kScreenshotTaskFailed) + e.what());
    }
}

common::Status desktop_cursor_overlay(ComputerUse& cu, const common::json::value& payload) {
    auto parsed = overlay_payload_from_json(payload);
    if (!parsed) return parsed.error();
    return update_cursor_overlay(*cu.overlay, *parsed);
}

}  // namespace velkarin::desktop

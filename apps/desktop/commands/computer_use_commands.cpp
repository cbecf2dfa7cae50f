#include "commands/computer_use_commands.hpp"

#include "commands/texts.hpp"

namespace velkarin::desktop {

CommandReply desktop_computer_use_act_command(const common::json::value&) {
    return CommandReply::rejected(std::string(texts::kComputerUseUnavailable));
}

CommandReply desktop_screenshot_command() {
    return CommandReply::rejected(std::string(texts::kComputerUseUnavailable));
}

CommandReply desktop_cursor_overlay_command(const common::json::value&) {
    return CommandReply::rejected(std::string(texts::kComputerUseUnavailable));
}

void hide_cursor_overlay_now() {}

}  // namespace velkarin::desktop

#include "commands/computer_use_commands.hpp"

#include "commands/texts.hpp"
#include "computer_use/commands.hpp"

namespace velkarin::desktop {

namespace {

CommandReply unavailable() {
    return CommandReply::rejected(std::string(texts::kComputerUseUnavailable));
}

CommandReply reply(common::Result<common::json::value> outcome) {
    if (!outcome) return CommandReply::rejected(outcome.message());
    return CommandReply::result(common::stringifyJson(*outcome));
}

}  // namespace

CommandReply desktop_computer_use_act_command(AppState& state, const common::json::value& payload) {
    if (!state.computer_use) return unavailable();
    return reply(desktop_computer_use_act(*state.computer_use, payload));
}

CommandReply desktop_screenshot_command(AppState& state) {
    if (!state.computer_use) return unavailable();
    return reply(desktop_screenshot(*state.computer_use));
}

CommandReply desktop_cursor_overlay_command(AppState& state, const common::json::value& payload) {
    if (!state.computer_use) return unavailable();
    auto status = desktop_cursor_overlay(*state.computer_use, payload);
    if (!status) return CommandReply::rejected(status.message());
    return CommandReply::null();
}

}  // namespace velkarin::desktop

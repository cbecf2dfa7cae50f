// Fuzz target: bytes as a frame from the panel (or from a node) through the JSON parser and every
// message validator. Validation must be total: any input gives a value or a problem, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velkarin/common/json.hpp"
#include "velkarin/protocol/bot_manifest.hpp"
#include "velkarin/protocol/device_actions.hpp"
#include "velkarin/protocol/key_calls.hpp"
#include "velkarin/protocol/messages.hpp"
#include "velkarin/protocol/mirror_calls.hpp"
#include "velkarin/protocol/terminal_messages.hpp"
#include "velkarin/protocol/turn_body.hpp"

using namespace velkarin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = common::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const protocol::json::value& message = *parsed;

    auto panel = protocol::validatePanelMessage(message);
    if (panel) {
        // A validated message validates again to itself.
        auto again = protocol::validatePanelMessage(panel.value());
        if (!again || again.value() != panel.value()) __builtin_trap();
    }
    (void)protocol::validateNodeMessage(message);
    (void)protocol::validateTerminalMessage(message);
    (void)protocol::validateDeviceAction(message);
    (void)protocol::validateMirrorCall(message);
    (void)protocol::validateKeyCall(message);
    (void)protocol::validateBotRun(message);
    (void)protocol::validateBotEvent(message);
    if (const auto* o = message.if_object()) {
        if (const auto* body = o->if_contains("body")) (void)protocol::validateTurnBody(*body);
        if (const auto* event = o->if_contains("event")) (void)protocol::validateBotEvent(*event);
    }
    return 0;
}

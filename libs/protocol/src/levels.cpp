/*
 * Maps device access levels to and from their names and labels through DEVICE_LEVEL_LABELS. It
 * also reads the level and hard-floor settings out of a raw JSON message. When a value is odd,
 * these readers fall back to Read and to a hard floor that is on.
 */
#include "velkarin/protocol/levels.hpp"

#include <algorithm>

#include <boost/json.hpp>

namespace velkarin::protocol {

namespace {

// Expects every DeviceLevel passed in to have an entry in DEVICE_LEVEL_LABELS.
const DeviceLevelLabel& entry(DeviceLevel level) {
    return *std::find_if(DEVICE_LEVEL_LABELS.begin(), DEVICE_LEVEL_LABELS.end(),
                         [level](const DeviceLevelLabel& e) { return e.level == level; });
}

}  // namespace

bool isReadAction(std::string_view action) {
    return std::find(DEVICE_READ_ACTIONS.begin(), DEVICE_READ_ACTIONS.end(), action) !=
           DEVICE_READ_ACTIONS.end();
}

std::string_view levelName(DeviceLevel level) {
    return entry(level).name;
}

std::string_view levelLabel(DeviceLevel level) {
    return entry(level).label;
}

// Matches names exactly and with case, so "Read" is not a level unless the table spells it that
// way.
std::optional<DeviceLevel> parseDeviceLevel(std::string_view text) {
    for (const auto& e : DEVICE_LEVEL_LABELS) {
        if (e.name == text) return e.level;
    }
    return std::nullopt;
}

// A missing or null level gives the caller's absent value. A non-text value or an unknown name
// gives Read.
DeviceLevel levelFromMessage(const boost::json::object& message, DeviceLevel absent) {
    const auto* member = message.if_contains("level");
    if (!member || member->is_null()) return absent;
    if (!member->is_string()) return DeviceLevel::Read;
    const auto& text = member->get_string();
    return parseDeviceLevel(std::string_view(text.data(), text.size())).value_or(DeviceLevel::Read);
}

// The result is true unless hardFloor is present as the boolean false; a text "false" keeps it on.
bool hardFloorFromMessage(const boost::json::object& message) {
    const auto* member = message.if_contains("hardFloor");
    return !(member && member->is_bool() && !member->get_bool());
}

}  // namespace velkarin::protocol

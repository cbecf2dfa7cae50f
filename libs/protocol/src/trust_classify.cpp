/*
 * Sorts a device action into read, write or floor for the trust gate. Commands and written files
 * that touch protected paths become permanent floors with a prefixed reason. Other commands are
 * left to classifyCommand. Desktop key presses that match a system shortcut become non-permanent
 * floors, and every other action counts as a write.
 */
#include "velkarin/protocol/trust_classify.hpp"

#include <string>

#include "blank.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/protocol/command_classify.hpp"
#include "velkarin/protocol/levels.hpp"
#include "velkarin/protocol/trust_paths.hpp"
#include "velkarin/protocol/trust_tables.hpp"
#include "velkarin/protocol/trust_texts.hpp"

namespace velkarin::protocol {

namespace {

// The `true` marks the floor as permanent, and the gate refuses a permanent floor unless it has an
// approval id.
ActionClass permanentFloor(std::string_view reason) {
    return {ActionKind::Floor, std::string(trust_text::kApprovalSystemPrefix) + std::string(reason), true};
}

}  // namespace

ActionClass classifyDeviceAction(std::string_view action, const boost::json::object& params) {
    if (isReadAction(action)) return {ActionKind::Read, std::nullopt, false};
    if (action == "run_command") {
        // A missing command or path is checked as an empty string.
        const auto command = common::stringMember(params, "command").value_or("");
        if (auto reason = commandProtectedReason(command)) return permanentFloor(*reason);
        return classifyCommand(command);
    }
    if (action == "write_file") {
        if (auto reason = protectedConfigReason(common::stringMember(params, "path").value_or(""))) {
            return permanentFloor(*reason);
        }
        return {ActionKind::Write, std::nullopt, false};
    }
    // Only desktop actions of type "key" are checked for shortcuts. The key is trimmed before the
    // match.
    if (action == "desktop_act" && common::stringMember(params, "type") == "key") {
        const auto key = common::stringMember(params, "key").value_or("");
        if (SYSTEM_SHORTCUT_KEYS.test(trimBlanks(key))) {
            return {ActionKind::Floor, std::string(trust_text::kSystemShortcut), false};
        }
    }
    return {ActionKind::Write, std::nullopt, false};
}

}  // namespace velkarin::protocol

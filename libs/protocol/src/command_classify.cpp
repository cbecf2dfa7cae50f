#include "velkarin/protocol/command_classify.hpp"

#include <string>

#include "blank.hpp"
#include "velkarin/protocol/trust_paths.hpp"
#include "velkarin/protocol/trust_tables.hpp"

namespace velkarin::protocol {

namespace {

bool isSeparator(char c) {
    if (isBlank(c)) return true;
    switch (c) {
        case ';':
        case '&':
        case '|':
        case '<':
        case '>':
        case '(':
        case ')':
        case '=':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<std::string_view> commandProtectedReason(std::string_view command) {
    size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && isSeparator(command[i])) ++i;
        const size_t start = i;
        while (i < command.size() && !isSeparator(command[i])) ++i;
        if (i > start) {
            if (auto reason = protectedConfigReason(command.substr(start, i - start))) return reason;
        }
    }
    return std::nullopt;
}

ActionClass classifyCommand(std::string_view command) {
    if (auto reason = firstReason(FLOOR_PATTERNS, command)) {
        return {ActionKind::Floor, std::string(*reason), false};
    }
    return {ActionKind::Write, std::nullopt, false};
}

}  // namespace velkarin::protocol

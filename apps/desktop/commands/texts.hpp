#pragma once
// The window shell's own refusals of a page's call. Pages show them as they come; they name the
// command and the reason, never the arguments' values.
#include <string_view>

namespace velkarin::desktop::texts {

inline constexpr std::string_view kCommandNotAllowed = "command not allowed for this page: ";
inline constexpr std::string_view kUnknownCommand = "unknown command: ";
inline constexpr std::string_view kInvalidArgs = "invalid arguments for command ";
inline constexpr std::string_view kArgsTooLarge = "arguments too large for command ";
inline constexpr std::string_view kMalformedCall = "malformed call";
inline constexpr std::string_view kComputerUseUnavailable = "not available in this build";

}  // namespace velkarin::desktop::texts

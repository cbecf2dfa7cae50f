#pragma once
// Shell commands under the trust rules: whether a command names a protected configuration file,
// and whether it hits the hard floor (deleting, irreversible git, disks, admin rights, shutdown,
// system settings, download-and-run, dynamic code).
#include <optional>
#include <string_view>

#include "velkarin/protocol/trust_types.hpp"

namespace velkarin::protocol {

//! Splits `command` at runs of blanks and of ; & | < > ( ) = and returns the protected
//! configuration reason of the first token that has one.
[[nodiscard]] std::optional<std::string_view> commandProtectedReason(std::string_view command);

//! "floor" with the reason of the first matching floor pattern, else "write".
[[nodiscard]] ActionClass classifyCommand(std::string_view command);

}  // namespace velkarin::protocol

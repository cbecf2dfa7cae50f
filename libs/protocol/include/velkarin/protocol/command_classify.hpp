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

//! "floor" with the reason of the first matching floor pattern, else "write". The patterns are
//! tried on the command as written, then on the command as a shell reads it: each simple
//! command's command word with its quotes, backslashes and leading path removed ("/bin/rm",
//! "\rm", "r''m" are rm; "./rm" names a project file and stays), also after assignments and
//! after env, command and exec; and then on the script of `sh -c`, `bash -c` and `zsh -c`. A
//! reading can only add a floor reason, never take one away.
[[nodiscard]] ActionClass classifyCommand(std::string_view command);

}  // namespace velkarin::protocol

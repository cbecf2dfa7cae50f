#pragma once
// The shared value forms of the wire protocol, as schemas to build messages from.
#include <string_view>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! "read", "approve" or "auto".
Schema levelForm();
//! Turn and run ids: 1 to 64 of letters, digits, `_`, `-`.
Schema runIdForm();
//! Office agent ids: a lower-case letter, then 1 to 31 of lower-case letters, digits, `_`.
Schema agentIdForm();
//! Terminal shell ids: 1 to 64 of letters, digits, `_`, `-`.
Schema terminalIdForm();
//! The `id` of a request answered by one `result` (whose `id` holds 1 to 64 characters).
Schema requestIdForm();
//! A path on the device: 1 to 1024 characters.
Schema devicePathForm();
//! A mirror root or a path inside the mirror: 1 to 1024 characters.
Schema mirrorPathForm();
//! A folder relative to another: at most 512 characters, not starting with a slash or a drive
//! letter, without a ".." segment (backslashes count as slashes).
Schema relativeFolderForm();
//! Terminal columns (2 to 1000) and rows (1 to 500).
Schema columnsForm();
Schema rowsForm();
//! An absolute URL of any scheme.
Schema urlForm();
//! An http or https URL with a host.
Schema httpUrlForm();
//! Standard base64 text (padding optional), at most `maxChars` characters.
Schema base64Form(double maxChars);

//! Whether `path` passes the relative folder rule (its length aside).
bool isRelativeFolder(std::string_view path);

}  // namespace velkarin::protocol

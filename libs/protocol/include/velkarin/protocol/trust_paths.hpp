#pragma once
// Protected paths: files whose change would let an agent switch off its own safeguards
// (agent and editor settings, hooks, CI, keys, this system's approval sources), and existing
// tool settings of a repository that agents must not overwrite.
//
// Both lookups take a path as an agent wrote it: surrounding blanks, Windows backslashes and one
// pair of surrounding quotes do not hide a protected file, nor do repeated slashes or "." and ".."
// segments (the tables are tried on the path as written and on the path it names lexically).
#include <optional>
#include <string>
#include <string_view>

namespace velkarin::protocol {

//! The path as the tables see it: surrounding blanks removed, backslashes turned into slashes,
//! then one leading and one trailing quote character (single or double) removed.
[[nodiscard]] std::string normalizeTrustPath(std::string_view path);

//! The reason of the first protected configuration row that matches the normalized path.
[[nodiscard]] std::optional<std::string_view> protectedConfigReason(std::string_view path);

//! The reason of the first protected linter/tool configuration row that matches the normalized path.
[[nodiscard]] std::optional<std::string_view> protectedLinterConfigReason(std::string_view path);

}  // namespace velkarin::protocol

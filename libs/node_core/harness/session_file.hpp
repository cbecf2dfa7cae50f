#pragma once
// Session files: the conversation of an API turn kept for the next turn of the same conversation,
// in "<workRoot>/.api-oturum/<id>.json" (the id with everything but letters, digits and "-"
// removed), as a JSON array of conversation messages.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "velkarin/common/json.hpp"

namespace velkarin::node::harness {

//! Messages a session file keeps.
inline constexpr size_t SESSION_KEEP = 80;
//! Characters of a tool message's content a session file keeps (then "…").
inline constexpr size_t SESSION_TOOL_CONTENT = 4000;
//! Largest session file read back. A saved session holds at most 80 messages whose tool contents
//! are cut to 4000 characters; the other messages (prompts, model texts, tool call arguments) are
//! not cut, so the bound is generous: 16 MiB.
inline constexpr std::uintmax_t SESSION_MAX_BYTES = 16u << 20;

//! The file of session `sessionId` under `workRoot`; nothing usable (an empty path) when the id
//! keeps no character.
[[nodiscard]] std::filesystem::path sessionFile(const std::filesystem::path& workRoot,
                                                std::string_view sessionId);

//! Writes the last SESSION_KEEP messages of `conversation`, tool contents cut, without tool
//! messages at the front, atomically with mode 0600. Failures are ignored: a lost session only
//! means the next turn starts afresh.
void saveSession(const std::filesystem::path& workRoot, std::string_view sessionId,
                 const boost::json::array& conversation);

//! The saved conversation of `sessionId`; empty when there is none or the file is unreadable,
//! corrupt, larger than SESSION_MAX_BYTES, not a JSON array, or a symbolic link.
[[nodiscard]] boost::json::array loadSession(const std::filesystem::path& workRoot,
                                             std::string_view sessionId);

}  // namespace velkarin::node::harness

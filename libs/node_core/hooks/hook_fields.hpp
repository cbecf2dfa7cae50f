#pragma once
// What a tool call looks like to the hook rules: its fields, taken from the tool's raw input under
// the key names the coding agents use, the class of the tool (shell or file editing), and the rule
// events the call raises.
#include <string_view>
#include <vector>

#include "hook_rule.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

//! `BASH_TOOL_RE`: bash, run_command, execute_command, shell or terminal, ignoring case.
[[nodiscard]] bool isShellTool(std::string_view toolName);

//! `FILE_TOOL_RE`: write, edit, multiedit, notebookedit, write_file, edit_file, write_to_file,
//! replace_file_content or multi_replace_file_content, ignoring case.
[[nodiscard]] bool isFileTool(std::string_view toolName);

//! The fields of a tool call: each the first non-empty text among its keys in `rawInput`
//! (command ← command, cmd; file_path ← file_path, path, target_file, TargetFile, file; new_text ←
//! new_text, new_string, Replacement, CodeContent, content; old_text ← old_text, old_string,
//! Target; content ← content, CodeContent, new_string, new_text; prompt ← prompt, text; summary ←
//! summary, message, last_assistant_message, last-assistant-message); `tool` is `toolName`.
[[nodiscard]] HookFields extractHookFields(const common::json::object& rawInput, std::string_view toolName);

//! The rule events a tool call raises. Notify: stop and tool, bash with a command, file with a file
//! path. Otherwise bash and tool for a shell tool or a command without a file path; else file and
//! tool for a file tool or a file path with content, new or old text; else tool alone.
[[nodiscard]] std::vector<HookEvent> candidateHookEvents(HookPhase phase, const HookFields& fields);

}  // namespace velkarin::node_core

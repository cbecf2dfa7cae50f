/*
 * Turns a tool call's raw JSON input into the fixed set of hook fields and decides which rule
 * events the call raises. extractHookFields fills each field from the first usable string among
 * several key names. candidateHookEvents reads those fields together with the tool-name classes to
 * choose the bash, file, stop or tool events.
 */
#include "hook_fields.hpp"

#include <algorithm>
#include <initializer_list>

namespace velkarin::node_core {

namespace json = common::json;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded, so names compare case-insensitively byte by byte; names of
    // different lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

bool isAnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view n) { return equalsIgnoringCase(name, n); });
}

std::string firstText(const json::object& raw, std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        const auto* v = raw.if_contains(key);
        // Keys that are missing, not strings or empty are passed over, and the result is empty
        // when no key qualifies.
        if (v && v->is_string() && !v->get_string().empty()) return std::string(v->get_string());
    }
    return {};
}

bool has(const HookFields& f, HookField field) {
    return !fieldText(f, field).empty();
}

}  // namespace

bool isShellTool(std::string_view toolName) {
    return isAnyOf(toolName, {"bash", "run_command", "execute_command", "shell", "terminal"});
}

bool isFileTool(std::string_view toolName) {
    return isAnyOf(toolName, {"write", "edit", "multiedit", "notebookedit", "write_file", "edit_file",
                              "write_to_file", "replace_file_content", "multi_replace_file_content"});
}

HookFields extractHookFields(const json::object& raw, std::string_view toolName) {
    using enum HookField;
    HookFields f;
    auto set = [&](HookField field, std::string value) { f[static_cast<size_t>(field)] = std::move(value); };
    set(Command, firstText(raw, {"command", "cmd"}));
    set(FilePath, firstText(raw, {"file_path", "path", "target_file", "TargetFile", "file"}));
    set(NewText, firstText(raw, {"new_text", "new_string", "Replacement", "CodeContent", "content"}));
    set(OldText, firstText(raw, {"old_text", "old_string", "Target"}));
    set(Content, firstText(raw, {"content", "CodeContent", "new_string", "new_text"}));
    set(Prompt, firstText(raw, {"prompt", "text"}));
    set(Tool, std::string(toolName));
    set(Summary, firstText(raw, {"summary", "message", "last_assistant_message", "last-assistant-message"}));
    return f;
}

std::vector<HookEvent> candidateHookEvents(HookPhase phase, const HookFields& f) {
    using enum HookField;
    const std::string_view tool = fieldText(f, Tool);
    if (phase == HookPhase::Notify) {
        std::vector<HookEvent> events{HookEvent::Stop, HookEvent::Tool};
        if (has(f, Command)) events.push_back(HookEvent::Bash);
        if (has(f, FilePath)) events.push_back(HookEvent::File);
        return events;
    }
    // The shell test comes first. A command without a file path counts as bash even from an
    // unknown tool. A call with both a command and a file path falls through to the file test:
    // tool custom with command, file_path and content yields file and tool.
    if (isShellTool(tool) || (has(f, Command) && !has(f, FilePath)))
        return {HookEvent::Bash, HookEvent::Tool};
    if (isFileTool(tool) || (has(f, FilePath) && (has(f, Content) || has(f, NewText) || has(f, OldText)))) {
        return {HookEvent::File, HookEvent::Tool};
    }
    return {HookEvent::Tool};
}

}  // namespace velkarin::node_core

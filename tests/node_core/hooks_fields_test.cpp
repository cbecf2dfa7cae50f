// Tool calls as the hook rules see them: fields, tool classes and the events a call raises.
#include "hooks/hook_fields.hpp"

#include <gtest/gtest.h>

namespace velkarin::node_core {
namespace {

namespace json = common::json;

// Tests how a tool call turns into hook fields and candidate events. extractHookFields reads a
// JSON tool input and the tool name; each field takes the first non-empty string among its keys in
// a fixed order, skipping non-string values and keys spelled in other case, and Tool comes from
// the name argument, not the input. isShellTool and isFileTool sort tool names into classes, and
// candidateHookEvents maps a phase plus the extracted fields to an ordered event list.
TEST(HookFields, FirstNonEmptyTextAmongTheKeys) {
    struct Case {
        const char* raw;
        HookField field;
        std::string expected;
    };
    // Rows show key precedence: cmd when command is empty or not a string, path over file,
    // target_file over file, new_string, CodeContent or Replacement over content, old_string over
    // Target, and message over last-assistant-message.
    const Case cases[] = {
        {R"({"command":"ls","cmd":"pwd"})", HookField::Command, "ls"},
        {R"({"command":"","cmd":"pwd"})", HookField::Command, "pwd"},
        {R"({"command":5,"cmd":"pwd"})", HookField::Command, "pwd"},
        {R"({"CommandLine":"ls"})", HookField::Command, ""},
        {R"({"TargetFile":"/a/b.ts"})", HookField::FilePath, "/a/b.ts"},
        {R"({"file":"f","path":"p"})", HookField::FilePath, "p"},
        {R"({"target_file":"t","file":"f"})", HookField::FilePath, "t"},
        {R"({"content":"c","new_string":"n"})", HookField::NewText, "n"},
        {R"({"content":"c","CodeContent":"k"})", HookField::NewText, "k"},
        {R"({"Replacement":"r","content":"c"})", HookField::NewText, "r"},
        {R"({"content":"c"})", HookField::NewText, "c"},
        {R"({"Target":"t","old_string":"o"})", HookField::OldText, "o"},
        {R"({"new_text":"n","new_string":"s"})", HookField::Content, "s"},
        {R"({"CodeContent":"k","new_text":"n"})", HookField::Content, "k"},
        {R"({"text":"t"})", HookField::Prompt, "t"},
        {R"({"message":"m","last-assistant-message":"l"})", HookField::Summary, "m"},
        {R"({"last-assistant-message":"l"})", HookField::Summary, "l"},
        {R"({"tool":"not the name"})", HookField::Tool, "Write"},
    };
    for (const auto& c : cases) {
        const auto fields = extractHookFields(json::parse(c.raw).as_object(), "Write");
        EXPECT_EQ(fieldText(fields, c.field), c.expected) << c.raw << " " << hookFieldName(c.field);
    }
}

// Names match whole and ignore case; no name is both a shell and a file tool, and names that only
// contain "bash" or "write" belong to neither class.
TEST(HookFields, ToolClassesIgnoreCase) {
    for (const char* shell : {"Bash", "run_command", "EXECUTE_COMMAND", "shell", "Terminal"}) {
        EXPECT_TRUE(isShellTool(shell)) << shell;
        EXPECT_FALSE(isFileTool(shell)) << shell;
    }
    for (const char* file : {"Write", "Edit", "MultiEdit", "NotebookEdit", "write_file", "edit_file",
                             "write_to_file", "replace_file_content", "Multi_Replace_File_Content"}) {
        EXPECT_TRUE(isFileTool(file)) << file;
        EXPECT_FALSE(isShellTool(file)) << file;
    }
    for (const char* other : {"", "bash2", "Read", "writer", "mcp__office__bash"}) {
        EXPECT_FALSE(isShellTool(other)) << other;
        EXPECT_FALSE(isFileTool(other)) << other;
    }
}

// Tool is in every event list and comes after Bash or File, except for Notify, where Stop and Tool
// lead.
TEST(HookFields, EventsACallRaises) {
    using enum HookEvent;
    struct Case {
        HookPhase phase;
        const char* tool;
        const char* raw;
        std::vector<HookEvent> events;
    };
    // Any tool with a command raises Bash, but a path with new text raises File instead, and a
    // path alone raises only Tool. The tool class wins over fields: Write raises File with no
    // input, and Bash stays Bash with file fields.
    const Case cases[] = {
        {HookPhase::Pre, "Bash", R"({})", {Bash, Tool}},
        {HookPhase::Pre, "mcp_tool", R"({"command":"ls"})", {Bash, Tool}},
        {HookPhase::Pre, "mcp_tool", R"({"command":"ls","file_path":"/a","content":"x"})", {File, Tool}},
        {HookPhase::Pre, "mcp_tool", R"({"command":"ls","file_path":"/a"})", {Tool}},
        {HookPhase::Post, "Write", R"({})", {File, Tool}},
        {HookPhase::Post, "Bash", R"({"file_path":"/a","content":"x"})", {Bash, Tool}},
        {HookPhase::Pre, "Read", R"({"file_path":"/a"})", {Tool}},
        {HookPhase::Pre, "mcp_tool", R"({"path":"/a","old_string":"x"})", {File, Tool}},
        {HookPhase::Pre, "Task", R"({"prompt":"p"})", {Tool}},
        {HookPhase::Notify, "codex-notify", R"({})", {Stop, Tool}},
        {HookPhase::Notify, "x", R"({"command":"ls","file_path":"/a"})", {Stop, Tool, Bash, File}},
    };
    for (const auto& c : cases) {
        const auto fields = extractHookFields(json::parse(c.raw).as_object(), c.tool);
        EXPECT_EQ(candidateHookEvents(c.phase, fields), c.events)
            << hookPhaseName(c.phase) << " " << c.tool << " " << c.raw;
    }
}

}  // namespace
}  // namespace velkarin::node_core

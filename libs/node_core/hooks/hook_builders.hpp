#pragma once
// Installing hook rules as a coding CLI's own hooks. The hook program is velkarin-node itself, run
// with one argument, the path of a *hook file* that holds the program's whole configuration:
//
//     '/opt/velkarin/velkarin-node' '/tmp/velkarin-tur-1a2b/hookify-pre'
//
// A hook file is one JSON object whose first member marks it, {"velkarinHook":"<kind>", ...}, so
// that the command line tells it from a command word. Kinds: "hookify" (the rules around a tool
// call; see hook_program.hpp for what the program does) and "deny" (the agy home's gate for
// built-in tools that are switched off). The drivers write the files and register the commands
// built here in the CLIs' settings.
#include <filesystem>
#include <string>
#include <string_view>

#include "hook_rule.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

//! The first bytes of every hook file; the kind's name follows, then a closing quote.
inline constexpr std::string_view HOOK_FILE_MARKER = R"({"velkarinHook":")";
inline constexpr std::string_view HOOKIFY_HOOK_KIND = "hookify";
inline constexpr std::string_view DENY_HOOK_KIND = "deny";

//! The content of a "hookify" hook file for the rules of `hooks`: `defaultPhase` (used when the CLI
//! passes no phase), `dryRun`, `rules` (the effective rules that are enabled, apply under the
//! profile and whose regular expressions all pass the safe-regex check, each reduced to id, name,
//! event, action, conditions and message), `suppressionSrc`, `protectedBasenames` and
//! `protectedSegments`. Ends with a line feed.
[[nodiscard]] std::string buildCliHookScript(const HookSettings& hooks, HookPhase defaultPhase);

//! The content of the agy home's "deny" hook file.
[[nodiscard]] std::string buildDenyHookFile();

enum class HookPlatform { Posix, Windows };

//! The command that runs `hookFile` with `execPath`, for claude's settings and in general: POSIX:
//! each path in single quotes, a single quote inside written as '\'' (any path survives a POSIX
//! shell unchanged); Windows: each path in double quotes with a backslash before every double quote
//! inside.
[[nodiscard]] std::string formatHookCommand(const std::filesystem::path& execPath,
                                            const std::filesystem::path& hookFile,
                                            HookPlatform platform = HookPlatform::Posix);

//! The command agy registers: each path in double quotes, with a backslash before every ", \, $
//! and ` inside, so that a POSIX shell passes both paths through unchanged.
[[nodiscard]] std::string formatAgyHookCommand(const std::filesystem::path& execPath,
                                               const std::filesystem::path& hookFile);

//! claude's settings: {"hooks": {"PreToolUse": [{"matcher": ".*", "hooks": [{"type": "command",
//! "command": <pre>, "timeout": 5}]}], "PostToolUse": [the same with <post>]}}.
[[nodiscard]] common::json::object buildClaudeHookSettings(std::string_view preCommand,
                                                           std::string_view postCommand);

//! The "office-hookify" entry of agy's hooks.json: {"PreToolUse": [...], "PostToolUse": [...]} as in
//! buildClaudeHookSettings.
[[nodiscard]] common::json::object buildAgyHookifyEntries(std::string_view preCommand,
                                                          std::string_view postCommand);

//! codex's configuration override: "notify=" and the JSON array of the two paths (a JSON string is
//! a valid string of codex's configuration syntax). The hook file's default phase is notify.
[[nodiscard]] std::string buildCodexNotifyConfig(const std::filesystem::path& execPath,
                                                 const std::filesystem::path& hookFile);

//! The path of the running executable (from /proc/self/exe): the `execPath` of the commands above.
[[nodiscard]] common::Result<std::filesystem::path> runningExecutablePath();

}  // namespace velkarin::node_core

#pragma once
// velkarin-node run as a hook program: `velkarin-node <hook file> [phase] [payload]`, as a coding
// CLI runs it around each tool call (see hook_builders.hpp for the hook files).
//
// A "hookify" hook file checks one tool call:
//   - phase: the first argument when it is pre, post or notify, else the file's default phase;
//   - payload: in the notify phase the JSON of the argument after the phase (or of the first
//     argument when that is no phase name); otherwise, and without such an argument, the JSON on
//     standard input. Blank or unreadable JSON counts as an empty object;
//   - the tool's input is the payload's tool_input, arguments or input (the first that is an
//     object), else the payload itself; the tool name its tool_name, toolName or name ("codex-notify"
//     in the notify phase when none); summary falls back to the payload's own summary,
//     last_assistant_message or last-assistant-message;
//   - pre phase, file edits: a protected file name (or any ".env.*") or path segment is blocked;
//   - every embedded rule of a raised event whose conditions all match blocks (pre phase, no dry
//     run) with "[<id>] <message>" or warns with "<name>: <message>" ("[dry-run] " first for a
//     blocking rule in a dry run). Conditions: an empty value fails every operator but not_contains;
//     texts compare exactly; regular expressions match case-sensitively, multi-line, against the
//     first 16384 characters, in bounded mode (a cut-off or a pattern that does not compile fails);
//   - post phase, file edits: suppression directives anywhere in the written text warn (this scan
//     is not cut).
// Warnings go to standard error under "[hookify:uyarı]", blocks under "[hookify:engel]", one
// "- <text>" line each; the exit status is 2 when something is blocked, else 0.
//
// A "deny" hook file reads standard input to its end and answers {"decision":"deny","reason":...}
// on standard output with status 0; when the input has not ended after 4.5 seconds it exits with
// status 1.
//
// A file that carries the hook mark but whose configuration is unreadable blocks (status 2), so a
// damaged file never silently lets every tool call through.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace velkarin::node_core {

//! Longest part of a value a hook program's regular expression sees, in characters (code points).
inline constexpr size_t HOOK_PROGRAM_MAX_INPUT_CHARS = 16384;

//! How long the deny hook waits for the end of its input.
inline constexpr std::chrono::milliseconds DENY_HOOK_WATCHDOG{4500};

struct HookFile {
    std::filesystem::path path;
    std::string content;
};

//! The file at `path` when it is a hook file (a regular file beginning with HOOK_FILE_MARKER), read
//! once; nothing for anything else (a command word, a missing file, another file).
[[nodiscard]] std::optional<HookFile> readHookFile(const std::filesystem::path& path);

//! Runs the program of `file` with `args` (the arguments after the hook file), reading standard
//! input from `stdinFd`. Returns the process's exit status.
[[nodiscard]] int runHookProgram(const HookFile& file, std::span<const std::string> args, int stdinFd,
                                 std::ostream& out, std::ostream& err);

}  // namespace velkarin::node_core

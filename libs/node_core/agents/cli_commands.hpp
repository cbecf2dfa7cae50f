#pragma once
// The command lines of the agent CLIs: how a turn request and the device level become the
// arguments of agy, claude, codex and pi. Pure functions: the files they name are written by the
// turn's preparation (cli_prepare.hpp), which passes their paths in.
//
// The office tool server's token never appears here: claude and agy read it from a private file,
// codex and pi from their environment.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli_turn.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

//! Largest agy prompt in UTF-8 bytes. agy takes the prompt as one argument, and Linux refuses a
//! single argument longer than 128 KiB (MAX_ARG_STRLEN).
inline constexpr size_t MAX_PROMPT_BYTES = 122880;
//! Largest agy prompt in characters (UTF-16 units) on Windows, whose whole command line is bounded.
inline constexpr size_t WIN_MAX_PROMPT_CHARS = 30000;
//! agy is told to stop printing this many seconds before the turn's limit.
inline constexpr int64_t PRINT_TIMEOUT_MARGIN_SEC = 30;
//! Thinking budget given to claude for effort "high", in tokens.
inline constexpr int CLAUDE_HIGH_THINKING_TOKENS = 31999;
//! The variable through which codex and pi get the office server's token (`CODEX_TOKEN_ENV`).
inline constexpr std::string_view CODEX_TOKEN_ENV = "VELKARIN_OFFICE_MCP_TOKEN";
//! The variable through which pi's bridge extension gets the office server's address.
inline constexpr std::string_view PI_URL_ENV = "VELKARIN_OFFICE_MCP_URL";
//! The model name that leaves the choice to pi (`PI_DEFAULT_MODEL`).
inline constexpr std::string_view PI_DEFAULT_MODEL = "varsayilan";

//! claude's permission mode and allowed tools at one device level (`CLAUDE_LEVEL`).
struct ClaudeLevel {
    std::string_view permissionMode;
    std::span<const std::string_view> allowedTools;
};
[[nodiscard]] ClaudeLevel claudeLevel(protocol::DeviceLevel level);

//! Edits claude may never make, whatever the level: its own and the other CLIs' configuration,
//! the node's files, CI workflows, skills and secrets.
inline constexpr std::array<std::string_view, 8> CLAUDE_PROTECTED_EDITS{
    "Edit(**/.claude/**)", "Edit(**/.mcp.json)",    "Edit(**/.gemini/**)",
    "Edit(**/.codex/**)",  "Edit(**/.velkarin/**)", "Edit(**/.github/workflows/**)",
    "Edit(**/SKILL.md)",   "Edit(**/.env)"};

//! codex's sandbox arguments at one device level (`CODEX_LEVEL`).
[[nodiscard]] std::span<const std::string_view> codexLevelArgs(protocol::DeviceLevel level);

//! pi's built-in tools that one device level takes away (`PI_LEVEL_DENY`).
[[nodiscard]] std::span<const std::string_view> piLevelDeny(protocol::DeviceLevel level);

//! Refuses an agy prompt longer than MAX_PROMPT_BYTES (WIN_MAX_PROMPT_CHARS on "win32").
[[nodiscard]] std::optional<TurnSetupError> checkAgyPrompt(std::string_view prompt,
                                                           std::string_view platform);

//! agy's print time-out for a turn limit: max(30, timeoutSec − PRINT_TIMEOUT_MARGIN_SEC) seconds.
[[nodiscard]] int64_t agyPrintTimeoutSec(int64_t timeoutSec);

//! agy's arguments (`buildAgyArgs`): output format, model, print time-out, permission prompts off,
//! then effort, conversation and agent profile when given, and last the prompt as "-p=<prompt>".
[[nodiscard]] std::vector<std::string> buildAgyArgs(const CliTurn& turn);

//! The files a claude turn hands over by path.
struct ClaudeFiles {
    std::optional<std::filesystem::path> mcpConfig;  //!< the office server, with its token
    std::optional<std::filesystem::path> settings;   //!< the hook settings
    std::optional<std::string> agentsJson;           //!< the specialists' --agents JSON
};

//! claude's deny list: CLAUDE_PROTECTED_EDITS, then WebFetch and WebSearch unless the turn allows
//! the web.
[[nodiscard]] std::vector<std::string> claudeDenyList(const CliTurn& turn);

//! claude's arguments (`buildClaudeArgs`); the prompt goes to its standard input.
[[nodiscard]] std::vector<std::string> buildClaudeArgs(const CliTurn& turn, protocol::DeviceLevel level,
                                                       const ClaudeFiles& files);

//! codex's arguments (`buildCodexArgs`): "debug" "models" for a model-listing turn, else an
//! `exec` run in `cwd` that reads its prompt from standard input ("-"). Configuration values are
//! written as JSON strings, which codex's configuration syntax reads as strings. `notifyOverride`
//! is the hook registration ("notify=[...]") when hooks are installed.
[[nodiscard]] std::vector<std::string> buildCodexArgs(const CliTurn& turn, protocol::DeviceLevel level,
                                                      const std::filesystem::path& cwd,
                                                      const std::optional<std::string>& notifyOverride);

//! pi's arguments (`buildPiArgs`); sessions are kept in "<workRoot>/.pi-oturum", the prompt goes to
//! standard input. `bridgeFile` is the office bridge extension when one was written.
[[nodiscard]] std::vector<std::string> buildPiArgs(const CliTurn& turn, protocol::DeviceLevel level,
                                                   const std::filesystem::path& workRoot,
                                                   const std::optional<std::filesystem::path>& bridgeFile);

}  // namespace velkarin::node_core

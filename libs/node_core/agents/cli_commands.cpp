/*
 * Turns a CliTurn and a device level into the argument list for agy, claude, codex or pi, and
 * checks an agy prompt's size. Each level helper maps Auto and Approve to a constant table, and
 * Read or any other level to the Read table; the build functions read those tables and append
 * flags in a fixed order. Nothing here starts a process or writes files: paths, the codex notify
 * override and the pi bridge file come from the caller.
 */
#include "cli_commands.hpp"

#include <algorithm>

#include "cli_texts.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace json = common::json;
using protocol::DeviceLevel;

namespace {

// claude's allowed tools: the office server alone, plus Bash at Auto (claudeLevel).
constexpr std::array<std::string_view, 1> kClaudeOfficeOnly{"mcp__office"};
constexpr std::array<std::string_view, 2> kClaudeOfficeAndBash{"mcp__office", "Bash"};

// Read gets a read-only sandbox, Approve workspace-write, and Auto workspace-write with network
// access switched on by a -c override.
constexpr std::array<std::string_view, 2> kCodexRead{"--sandbox", "read-only"};
constexpr std::array<std::string_view, 2> kCodexApprove{"--sandbox", "workspace-write"};
constexpr std::array<std::string_view, 4> kCodexAuto{"--sandbox", "workspace-write", "-c",
                                                     "sandbox_workspace_write.network_access=true"};

// Read takes away pi's editing and shell tools, Approve only the shells, Auto none (piLevelDeny).
constexpr std::array<std::string_view, 4> kPiReadDeny{"edit", "write", "bash", "powershell"};
constexpr std::array<std::string_view, 2> kPiApproveDeny{"bash", "powershell"};

// Quotes and escapes text as a JSON string literal, e.g. high becomes "high" with its quotes, so
// codex reads the -c value as a string.
std::string jsonString(std::string_view text) {
    return json::serialize(json::string(text));
}

// Length of `text` in UTF-16 code units, as Windows measures a command line.
size_t utf16Length(std::string_view text) {
    // One unit per lead byte and two for a lead byte of 0xF0 or more: "aé" (61 C3 A9) gives 2, and
    // one four-byte character also gives 2.
    size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte
        units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
    }
    return units;
}

}  // namespace

// Read and any unmatched level get the "default" permission mode; Approve and Auto both use
// acceptEdits and differ only by Bash.
ClaudeLevel claudeLevel(DeviceLevel level) {
    switch (level) {
        case DeviceLevel::Auto:
            return {"acceptEdits", kClaudeOfficeAndBash};
        case DeviceLevel::Approve:
            return {"acceptEdits", kClaudeOfficeOnly};
        case DeviceLevel::Read:
            break;
    }
    return {"default", kClaudeOfficeOnly};
}

std::span<const std::string_view> codexLevelArgs(DeviceLevel level) {
    switch (level) {
        case DeviceLevel::Auto:
            return kCodexAuto;
        case DeviceLevel::Approve:
            return kCodexApprove;
        case DeviceLevel::Read:
            break;
    }
    return kCodexRead;
}

std::span<const std::string_view> piLevelDeny(DeviceLevel level) {
    switch (level) {
        case DeviceLevel::Auto:
            return {};
        case DeviceLevel::Approve:
            return kPiApproveDeny;
        case DeviceLevel::Read:
            break;
    }
    return kPiReadDeny;
}

// The byte limit is checked first on every platform, the UTF-16 limit only on "win32". Example:
// 40000 ASCII characters pass on linux but fail on win32, 40000 against 30000.
std::optional<TurnSetupError> checkAgyPrompt(std::string_view prompt, std::string_view platform) {
    if (prompt.size() > MAX_PROMPT_BYTES) {
        return TurnSetupError{common::fillText(
            cli_texts::kPromptTooLarge,
            {{"bytes", std::to_string(prompt.size())}, {"limit", std::to_string(MAX_PROMPT_BYTES)}})};
    }
    if (platform == "win32") {
        const size_t length = utf16Length(prompt);
        if (length > WIN_MAX_PROMPT_CHARS) {
            return TurnSetupError{common::fillText(
                cli_texts::kPromptTooLongWindows,
                {{"length", std::to_string(length)}, {"limit", std::to_string(WIN_MAX_PROMPT_CHARS)}})};
        }
    }
    return std::nullopt;
}

int64_t agyPrintTimeoutSec(int64_t timeoutSec) {
    // Example: a 300 s turn gives 270; a 45 s turn gives 15, raised to the 30 s floor, which also
    // covers zero or negative limits.
    return std::max<int64_t>(30, timeoutSec - PRINT_TIMEOUT_MARGIN_SEC);
}

std::vector<std::string> buildAgyArgs(const CliTurn& turn) {
    // The print time-out carries an "s" suffix, e.g. "270s".
    std::vector<std::string> args{"--output-format",
                                  "stream-json",
                                  "--model",
                                  turn.model,
                                  "--print-timeout",
                                  std::to_string(agyPrintTimeoutSec(turn.timeoutSec)) + "s",
                                  "--dangerously-skip-permissions"};
    if (turn.effort) args.insert(args.end(), {"--effort", *turn.effort});
    if (turn.conversationId) args.insert(args.end(), {"--conversation", *turn.conversationId});
    if (turn.agentProfile) args.insert(args.end(), {"--agent", *turn.agentProfile});
    // The prompt is always last and shares one argument with -p, so its size is bounded by
    // checkAgyPrompt.
    args.push_back("-p=" + turn.prompt);
    return args;
}

std::vector<std::string> claudeDenyList(const CliTurn& turn) {
    // Protected edits come first, then WebFetch and WebSearch when the turn does not allow the
    // web.
    std::vector<std::string> deny(CLAUDE_PROTECTED_EDITS.begin(), CLAUDE_PROTECTED_EDITS.end());
    if (!turn.webAllowed()) deny.insert(deny.end(), {"WebFetch", "WebSearch"});
    return deny;
}

std::vector<std::string> buildClaudeArgs(const CliTurn& turn, DeviceLevel level, const ClaudeFiles& files) {
    const ClaudeLevel rule = claudeLevel(level);
    std::vector<std::string> args{"-p", "--output-format", "stream-json", "--verbose", "--model", turn.model};
    if (turn.conversationId) args.insert(args.end(), {"--resume", *turn.conversationId});
    if (files.mcpConfig) args.insert(args.end(), {"--mcp-config", files.mcpConfig->string()});
    args.insert(args.end(),
                {"--strict-mcp-config", "--permission-mode", std::string(rule.permissionMode),
                 "--allowedTools", common::joinTexts(rule.allowedTools, ","), "--setting-sources", "user"});
    // A decision turn is limited to a single turn.
    if (turn.decision) args.insert(args.end(), {"--max-turns", "1"});
    args.insert(args.end(), {"--disallowedTools", common::joinTexts(claudeDenyList(turn), ",")});
    if (files.agentsJson) args.insert(args.end(), {"--agents", *files.agentsJson});
    if (files.settings) args.insert(args.end(), {"--settings", files.settings->string()});
    return args;
}

std::vector<std::string> buildCodexArgs(const CliTurn& turn, DeviceLevel level,
                                        const std::filesystem::path& cwd,
                                        const std::optional<std::string>& notifyOverride) {
    // A model-listing turn ignores the level, cwd and every other field of the turn.
    if (turn.listModels) return {"debug", "models"};
    std::vector<std::string> args{"exec", "--json", "--model", turn.model};
    for (const auto arg : codexLevelArgs(level)) args.emplace_back(arg);
    // approval_policy is always "never", and -C runs codex in cwd.
    args.insert(args.end(), {"-c", "approval_policy=\"never\"", "--skip-git-repo-check", "-C", cwd.string()});
    if (turn.effort) args.insert(args.end(), {"-c", "model_reasoning_effort=" + jsonString(*turn.effort)});
    // Web search is switched on only when cliWeb is true and the turn is not a decision; otherwise
    // no web setting is passed.
    if (!turn.decision && turn.cliWeb == true) {
        args.insert(args.end(), {"-c", "web_search=\"live\"", "-c", "tools.web_search=true"});
    }
    if (turn.officeServer()) {
        // The token's variable name is passed, not the token; codex reads its value from its
        // environment.
        args.insert(args.end(), {"-c", "mcp_servers.office.url=" + jsonString(*turn.mcpUrl), "-c",
                                 "mcp_servers.office.bearer_token_env_var=" + jsonString(CODEX_TOKEN_ENV)});
    }
    if (notifyOverride) args.insert(args.end(), {"-c", *notifyOverride});
    // resume <id> follows every option and precedes "-", which tells codex to read the prompt from
    // standard input.
    if (turn.conversationId) args.insert(args.end(), {"resume", *turn.conversationId});
    args.push_back("-");
    return args;
}

std::vector<std::string> buildPiArgs(const CliTurn& turn, DeviceLevel level,
                                     const std::filesystem::path& workRoot,
                                     const std::optional<std::filesystem::path>& bridgeFile) {
    std::vector<std::string> args{"-p",
                                  "--mode",
                                  "json",
                                  "--no-extensions",
                                  "--no-skills",
                                  "--no-prompt-templates",
                                  "--no-themes",
                                  "--session-dir",
                                  (workRoot / ".pi-oturum").string()};
    // The model is named only when it differs from PI_DEFAULT_MODEL; otherwise pi picks its own.
    if (turn.model != PI_DEFAULT_MODEL) args.insert(args.end(), {"--model", turn.model});
    if (turn.conversationId) args.insert(args.end(), {"--session", *turn.conversationId});
    if (turn.effort) args.insert(args.end(), {"--thinking", *turn.effort});
    // A decision turn runs with no tools and returns before the bridge extension and the level's
    // exclusions are added.
    if (turn.decision) {
        args.push_back("--no-tools");
        return args;
    }
    if (bridgeFile) args.insert(args.end(), {"-e", bridgeFile->string()});
    const auto denied = piLevelDeny(level);
    // At Auto the list is empty and --exclude-tools is left out; at Read it becomes
    // "edit,write,bash,powershell".
    if (!denied.empty()) args.insert(args.end(), {"--exclude-tools", common::joinTexts(denied, ",")});
    return args;
}

}  // namespace velkarin::node_core

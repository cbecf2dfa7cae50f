/*
 * Turns a validated turn body into the command, environment, standard input and temporary files
 * for one CLI run. prepareCli reads the turn and refuses it on its time limit, its arguments or,
 * for agy, its prompt, all before any file is written. It then picks a driver by CLI name and
 * converts the turn's hook rules unless the run only lists models. Next it seeds a PreparedCli
 * with the resolved program, leading arguments, base environment and the agent's folder. The
 * driver appends its own arguments, variables and input and writes private files. Each temporary
 * folder is recorded in removeAfter as soon as it exists, so a failing driver's leftovers can be
 * removed here.
 */
#include "cli_prepare.hpp"

#include "agy_home.hpp"
#include "cli_commands.hpp"
#include "cli_files.hpp"
#include "cli_turn.hpp"
#include "hooks/hook_builders.hpp"
#include "pi_bridge.hpp"
#include "specialists/uzman_profiles.hpp"
#include "specialists/uzman_traces.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// For files that can carry the office token or server address: owner read and write only.
constexpr mode_t kSecretFileMode = 0600;
// Hook scripts need the owner's execute bit in addition to read and write.
constexpr mode_t kHookFileMode = 0700;

// The hook rules a turn installs: its `hooks`, except in a model-listing run.
using InstalledHooks = std::optional<HookSettings>;

// What one driver adds to the prepared command. On failure the paths it already wrote are in
// `prepared.removeAfter`, which prepareCli removes.
using Driver = common::Status (*)(const CliTurn&, const InstalledHooks&, const CliTurnOptions&, PreparedCli&);

// Every platform other than "win32", including "darwin" and "linux", gets POSIX hook commands.
HookPlatform hookPlatform(std::string_view platform) {
    return platform == "win32" ? HookPlatform::Windows : HookPlatform::Posix;
}

// The folder is recorded before anything is written into it, so a later write failure still gets
// it removed. When creation fails, nothing is recorded.
common::Result<fs::path> tempFolder(const CliTurnOptions& options, std::string_view prefix,
                                    PreparedCli& prepared) {
    auto dir = detail::makePrivateTempFolder(options.tempDir, prefix);
    if (dir) prepared.removeAfter.push_back(*dir);
    return dir;
}

common::Status prepareAgy(const CliTurn& turn, const InstalledHooks& hooks, const CliTurnOptions& options,
                          PreparedCli& prepared) {
    AgyHomeOptions home;
    home.workRoot = options.workRoot;
    home.agentId = turn.agentId;
    home.userHome = options.userHome;
    home.cwd = prepared.cwd;
    home.execPath = options.execPath;
    home.platform = options.platform;
    home.level = options.level;
    home.builtins = turn.builtins;
    home.agentProfile = turn.agentProfile;
    home.withSpecialists = turn.withSpecialists();
    home.hooks = hooks;
    if (turn.officeServer()) home.office = OfficeServer{*turn.mcpUrl, *turn.mcpToken};
    auto overlay = prepareAgyHome(home);
    if (!overlay) return overlay.error();
    // The overlay's MCP config, when it writes one, is queued for removal after the turn.
    if (overlay->mcpConfig) prepared.removeAfter.push_back(*overlay->mcpConfig);

    if (turn.withSpecialists()) {
        // Specialists never fail a turn: a card that cannot be installed is simply not offered.
        (void)writeAgySpecialists(overlay->gemini, options.cardsDir, turn.specialists, prepared.cwd);
        // The gemini path is captured by value, so the callback outlives this function. It reports
        // the sub-agent traces recorded since the time the caller passes, or nothing when none
        // could be collected.
        prepared.afterTurn = [gemini = overlay->gemini](std::chrono::system_clock::time_point since) {
            auto traces = collectSpecialists(gemini, since);
            return traces ? specialistsEvent(*traces) : std::nullopt;
        };
    }
    // HOME points the CLI at the overlay home. On win32 USERPROFILE is set as well.
    prepared.env["HOME"] = overlay->home.string();
    if (options.platform == "win32") prepared.env["USERPROFILE"] = overlay->home.string();
    const auto args = buildAgyArgs(turn);
    prepared.args.insert(prepared.args.end(), args.begin(), args.end());
    return common::Ok{};
}

common::Status prepareClaude(const CliTurn& turn, const InstalledHooks& hooks, const CliTurnOptions& options,
                             PreparedCli& prepared) {
    ClaudeFiles files;
    // One temporary folder holds mcp.json, the hook scripts and settings.json, and it is created
    // only when at least one of them is needed.
    if (turn.officeServer() || hooks) {
        auto dir = tempFolder(options, "velkarin-tur-", prepared);
        if (!dir) return dir.error();
        if (turn.officeServer()) {
            // The bearer token goes into a 0600 file header rather than the command line.
            const json::object config{
                {"mcpServers",
                 json::object{
                     {"office", json::object{{"type", "http"},
                                             {"url", *turn.mcpUrl},
                                             {"headers", json::object{{"Authorization",
                                                                       "Bearer " + *turn.mcpToken}}}}}}}};
            files.mcpConfig = *dir / "mcp.json";
            if (auto st =
                    detail::writeTurnFile(*files.mcpConfig, detail::jsonFileText(config), kSecretFileMode);
                !st)
                return st;
        }
        if (hooks) {
            const fs::path pre = *dir / "hookify-pre";
            const fs::path post = *dir / "hookify-post";
            if (auto st =
                    detail::writeTurnFile(pre, buildCliHookScript(*hooks, HookPhase::Pre), kHookFileMode);
                !st)
                return st;
            if (auto st =
                    detail::writeTurnFile(post, buildCliHookScript(*hooks, HookPhase::Post), kHookFileMode);
                !st)
                return st;
            // The settings refer to the two scripts through commands that run them with execPath,
            // in the platform's syntax.
            const auto settings = buildClaudeHookSettings(
                formatHookCommand(options.execPath, pre, hookPlatform(options.platform)),
                formatHookCommand(options.execPath, post, hookPlatform(options.platform)));
            files.settings = *dir / "settings.json";
            if (auto st =
                    detail::writeTurnFile(*files.settings, detail::jsonFileText(settings), kSecretFileMode);
                !st)
                return st;
        }
    }
    // The agents JSON is built from the cards in memory and is not written to a file.
    if (turn.withSpecialists()) files.agentsJson = claudeAgentsJson(options.cardsDir, turn.specialists);
    // Only the effort value "high" sets the thinking-token variable. Any other effort leaves the
    // environment as it is.
    if (turn.effort == "high")
        prepared.env["MAX_THINKING_TOKENS"] = std::to_string(CLAUDE_HIGH_THINKING_TOKENS);
    const auto args = buildClaudeArgs(turn, options.level, files);
    prepared.args.insert(prepared.args.end(), args.begin(), args.end());
    prepared.stdinText = turn.prompt;
    return common::Ok{};
}

common::Status prepareCodex(const CliTurn& turn, const InstalledHooks& hooks, const CliTurnOptions& options,
                            PreparedCli& prepared) {
    // codex receives the office token through an environment variable, never through an argument.
    if (turn.officeServer()) prepared.env[std::string(CODEX_TOKEN_ENV)] = *turn.mcpToken;
    std::optional<std::string> notify;
    if (hooks) {
        auto dir = tempFolder(options, "velkarin-codex-hook-", prepared);
        if (!dir) return dir.error();
        const fs::path script = *dir / "hookify-notify";
        if (auto st =
                detail::writeTurnFile(script, buildCliHookScript(*hooks, HookPhase::Notify), kHookFileMode);
            !st)
            return st;
        // The hook script is passed to codex as notify configuration inside its arguments.
        notify = buildCodexNotifyConfig(options.execPath, script);
    }
    const auto args = buildCodexArgs(turn, options.level, prepared.cwd, notify);
    prepared.args.insert(prepared.args.end(), args.begin(), args.end());
    // A model-listing run gets no standard input.
    if (!turn.listModels) prepared.stdinText = turn.prompt;
    return common::Ok{};
}

// pi has no hook mechanism for Hookify rules: its turns install none.
common::Status preparePi(const CliTurn& turn, const InstalledHooks&, const CliTurnOptions& options,
                         PreparedCli& prepared) {
    std::optional<fs::path> bridge;
    // The bridge file is written only for office turns that are not decisions. It is a 0600 source
    // file, not an executable.
    if (turn.officeServer() && !turn.decision) {
        auto dir = tempFolder(options, "velkarin-pi-", prepared);
        if (!dir) return dir.error();
        bridge = *dir / std::string(PI_BRIDGE_FILE_NAME);
        if (auto st = detail::writeTurnFile(*bridge, piBridgeSource(), kSecretFileMode); !st) return st;
        // The token uses the same variable name as codex, and the URL its own variable.
        prepared.env[std::string(PI_URL_ENV)] = *turn.mcpUrl;
        prepared.env[std::string(CODEX_TOKEN_ENV)] = *turn.mcpToken;
    }
    const auto args = buildPiArgs(turn, options.level, options.workRoot, bridge);
    prepared.args.insert(prepared.args.end(), args.begin(), args.end());
    prepared.stdinText = turn.prompt;
    return common::Ok{};
}

// An unknown name yields nullptr, which prepareCli reports as a system failure rather than a
// refusal.
Driver driverOf(std::string_view cli) {
    if (cli == "agy") return prepareAgy;
    if (cli == "claude") return prepareClaude;
    if (cli == "codex") return prepareCodex;
    if (cli == "pi") return preparePi;
    return nullptr;
}

}  // namespace

PrepareResult prepareCli(const json::object& body, const CliTurnOptions& options, const ResolvedCli& cli) {
    const CliTurn turn = readCliTurn(body);
    // Refusals set setupError, so their message reaches the panel unchanged.
    if (auto refused = checkTurnLimits(turn.timeoutSec))
        return PrepareError{true, std::move(refused->message)};
    if (auto refused = checkTurnArguments(turn)) return PrepareError{true, std::move(refused->message)};
    if (turn.cli == "agy") {
        // Refused before the overlay home is touched: nothing of a refused turn is written.
        if (auto refused = checkAgyPrompt(turn.prompt, options.platform))
            return PrepareError{true, std::move(refused->message)};
    }
    const Driver driver = driverOf(turn.cli);
    if (!driver) return PrepareError{false, "no command line for CLI " + turn.cli};

    InstalledHooks hooks;
    // Hook rules that cannot be converted fail the turn before any folder is made.
    if (turn.hooks && !turn.listModels) {
        auto settings = hookSettingsFromJson(*turn.hooks);
        if (!settings) return PrepareError{false, settings.message()};
        hooks = std::move(*settings);
    }

    PreparedCli prepared;
    prepared.program = cli.command;
    prepared.args = cli.leadingArgs;
    prepared.env = options.env;
    prepared.cwd = options.workRoot / turn.agentId;
    // On driver failure the partly filled result is discarded after its recorded paths are
    // removed. On success the caller owns removeAfter.
    if (auto st = driver(turn, hooks, options, prepared); !st) {
        removePreparedPaths(prepared);
        return PrepareError{false, st.message()};
    }
    return prepared;
}

void removePreparedPaths(const PreparedCli& prepared) {
    detail::removePaths(prepared.removeAfter);
}

}  // namespace velkarin::node_core

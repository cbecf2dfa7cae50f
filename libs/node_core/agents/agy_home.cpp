/*
 * Builds an agent's agy overlay home: its folders, links to the user's ~/.gemini entries and the
 * configuration files the node writes on each turn. prepareAgyHome creates the config folder,
 * links the user's entries, then writes settings.json, the deny hook, any Hookify scripts,
 * hooks.json, any agent profile, and finally the office server file or removes it. Each failed
 * write returns its error at once and leaves the files already written in place. hooks.json names
 * the hook files by path through formatAgyHookCommand, so every hook file is written before
 * hooks.json.
 */
#include "agy_home.hpp"

#include <unistd.h>

#include "cli_files.hpp"
#include "hooks/hook_builders.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

constexpr mode_t kConfigMode = 0644;
// Used only for mcp_config.json, which holds the office bearer token.
constexpr mode_t kSecretMode = 0600;
//! Seconds agy gives the gate before it treats the tool call as failed.
constexpr int kGateTimeoutSec = 5;

// Links every entry of the user's ~/.gemini into the overlay's, so that agy finds the user's
// sign-in and history. The overlay's own configuration is never a link.
void linkUserEntries(const fs::path& userGemini, const fs::path& gemini) {
    std::error_code ec;
    // An error stops the loop, so a missing ~/.gemini links nothing and reports nothing.
    for (fs::directory_iterator it(userGemini, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        // The overlay writes these two names itself.
        if (name == "config" || name == "settings.json") continue;
        const fs::path link = gemini / name;
        std::error_code exists;
        // symlink_status does not follow links, so an existing link, even a dangling one, is kept;
        // a failed status check is not not_found either and leaves the name alone.
        if (fs::symlink_status(link, exists).type() != fs::file_type::not_found) continue;
        ::symlink(it->path().c_str(), link.c_str());  // a failure leaves agy without that entry
    }
}

}  // namespace

common::Result<AgyHome> prepareAgyHome(const AgyHomeOptions& o) {
    AgyHome out;
    out.home = agyOverlayHome(o.workRoot, o.agentId);
    out.gemini = out.home / ".gemini";
    const fs::path config = out.gemini / "config";
    // The folders down to .gemini/config must exist before anything is linked or written into
    // them.
    if (auto st = detail::makeOwnFolders(o.workRoot, config); !st) return st.error();
    linkUserEntries(o.userHome / ".gemini", out.gemini);

    if (auto st = detail::writeTurnFile(out.gemini / "settings.json",
                                        detail::jsonFileText(json::object{{"enableTelemetry", false}}),
                                        kConfigMode);
        !st) {
        return st.error();
    }

    const fs::path denyHook = config / "office-deny-hook";
    if (auto st = detail::writeTurnFile(denyHook, buildDenyHookFile(), kConfigMode); !st) return st.error();
    const std::string denyCommand = formatAgyHookCommand(o.execPath, denyHook);

    // The matcher joins the denied tools with "|", so {"search_web", "schedule"} becomes
    // "search_web|schedule"; an empty list gives an empty matcher.
    const auto denied = agyDeniedTools(o.builtins, o.withSpecialists, o.level);
    json::object hooks{
        {"office-tool-gate",
         json::object{{"PreToolUse", json::array{json::object{
                                         {"matcher", common::joinTexts(denied, "|")},
                                         {"hooks", json::array{json::object{{"type", "command"},
                                                                            {"command", denyCommand},
                                                                            {"timeout", kGateTimeoutSec}}}},
                                     }}}}},
    };
    // Without hooks, hooks.json holds only the gate entry.
    if (o.hooks) {
        const fs::path pre = config / "office-hookify-pre";
        const fs::path post = config / "office-hookify-post";
        if (auto st = detail::writeTurnFile(pre, buildCliHookScript(*o.hooks, HookPhase::Pre), kConfigMode);
            !st)
            return st.error();
        if (auto st = detail::writeTurnFile(post, buildCliHookScript(*o.hooks, HookPhase::Post), kConfigMode);
            !st)
            return st.error();
        hooks["office-hookify"] = buildAgyHookifyEntries(formatAgyHookCommand(o.execPath, pre),
                                                         formatAgyHookCommand(o.execPath, post));
    }
    if (auto st = detail::writeTurnFile(config / "hooks.json", detail::jsonFileText(hooks), kConfigMode); !st)
        return st.error();

    if (o.agentProfile) {
        // agentProfileText gives nothing for an unknown profile name, and then no agents folder or
        // file is written.
        if (const auto text = agentProfileText(*o.agentProfile, o.cwd, o.builtins, o.level)) {
            const fs::path agents = config / "agents";
            if (auto st = detail::makeOwnFolders(o.workRoot, agents); !st) return st.error();
            if (auto st = detail::writeTurnFile(agents / (*o.agentProfile + ".md"), *text, kConfigMode); !st)
                return st.error();
        }
    }

    const fs::path mcpConfig = config / "mcp_config.json";
    if (o.office) {
        const json::object server{
            {"mcpServers",
             json::object{
                 {"office",
                  json::object{{"serverUrl", o.office->url},
                               {"headers", json::object{{"Authorization", "Bearer " + o.office->token}}}}}}}};
        // The token reaches only this file, which is written with mode 0600.
        if (auto st = detail::writeTurnFile(mcpConfig, detail::jsonFileText(server), kSecretMode); !st)
            return st.error();
        // Set only here, so the caller can remove the file after the turn.
        out.mcpConfig = mcpConfig;
    } else {
        std::error_code ignored;
        // The overlay is reused across turns, so a server file left by an earlier turn is removed;
        // a file that is already absent is not an error.
        fs::remove(mcpConfig, ignored);
    }
    return out;
}

}  // namespace velkarin::node_core

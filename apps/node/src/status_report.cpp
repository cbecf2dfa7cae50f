/*
 * Turns the settings and the facts gathered by the caller into the status report's lines, with
 * defaults wherever the settings say nothing. The order is fixed: config file, pairing, work root,
 * max turns, terminal, CLIs, bots, bot policy (Linux only), bot runtime, version. statusCommand
 * relies on the pairing line being second.
 */
#include "status_report.hpp"

#include "node_runtime.hpp"
#include "texts.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node {

namespace json = common::json;

namespace {
// How a stored setting reads back to the user: texts as they are, other JSON as its text.
std::string shown(const json::value& v) {
    // Non-text values appear as their JSON text; for example, maxTurns stored as 4 shows "4".
    return v.is_string() ? std::string(v.get_string()) : common::stringifyJsonPretty(v);
}
}  // namespace

std::string cliLine(const CliLine& cli) {
    std::string line = cli.name + " " + cli.version;
    if (!cli.signedIn) line += texts::kCliNotSignedIn;
    return line;
}

std::vector<std::string> statusLines(const std::string& file, const std::optional<NodeSettings>& settings,
                                     const std::string& home, const std::string& platform,
                                     const StatusFacts& facts) {
    const json::object empty;
    // When unpaired, every lookup goes through an empty object, so each setting below falls back
    // to its default even if the file stores one.
    const json::object& raw = settings ? settings->raw : empty;
    auto setting = [&raw](std::string_view key) -> const json::value* {
        auto it = raw.find(key);
        // A key stored as JSON null counts as unset, just like an absent key.
        return it == raw.end() || it->value().is_null() ? nullptr : &it->value();
    };

    std::vector<std::string> lines;
    lines.push_back(std::string(texts::kStatusConfig) + file);
    lines.push_back(settings ? texts::statusPaired(settings->panelUrl, settings->deviceId)
                             : std::string(texts::kStatusNotPaired));
    const json::value* root = setting("workRoot");
    lines.push_back(std::string(texts::kStatusWorkRoot) +
                    (root ? shown(*root) : defaultWorkRoot(home).string()));
    const json::value* turns = setting("maxTurns");
    // Without a stored maxTurns, the report shows 2.
    lines.push_back(std::string(texts::kStatusMaxTurns) + (turns ? shown(*turns) : "2"));
    // Only a value that boolMember returns as true reads as allowed; anything else shows the
    // terminal as closed.
    lines.push_back(std::string(common::boolMember(raw, "allowTerminal") == true ? texts::kTerminalAllowed
                                                                                 : texts::kTerminalClosed));
    std::vector<std::string> clis;
    for (const auto& c : facts.clis) clis.push_back(cliLine(c));
    lines.push_back(std::string(texts::kStatusClis) +
                    (clis.empty() ? std::string(texts::kNoClis) : common::joinTexts(clis, ", ")));
    lines.push_back(std::string(texts::kStatusBots) +
                    (facts.chromium ? texts::chromiumReady(facts.chromium->match, facts.chromium->path)
                                    : std::string(texts::kChromiumMissing)));
    // The policy line appears only on Linux, so other platforms get one line fewer after the bots
    // line.
    if (platform == "linux") {
        lines.push_back(std::string(texts::kStatusBotPolicy) +
                        (facts.botPolicyFiles.empty()
                             ? std::string(texts::kNoBotPolicy)
                             : texts::botPolicyActive(common::joinTexts(facts.botPolicyFiles, ", "))));
    }
    lines.push_back(std::string(texts::kStatusBotRuntime) +
                    (facts.botRuntime ? texts::botRuntimeAt(facts.botRuntime->place, facts.botRuntime->root)
                                      : std::string(texts::kNoBotRuntime)));
    lines.push_back(std::string(texts::kStatusVersion) + std::string(texts::kVersionLinePrefix) + VERSION);
    return lines;
}

}  // namespace velkarin::node

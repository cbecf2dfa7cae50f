/*
 * Runs `velkarin-node status`, which takes no options. It reads the settings file; probes the
 * agent CLIs, the bot Chromium, its policy files and the bot runtime; and prints statusLines'
 * report with any settings problem inserted. It exits 0 only when the settings loaded, else 1.
 */
#include <ostream>

#include "agent_runner.hpp"
#include "bot_browser.hpp"
#include "commands.hpp"
#include "options.hpp"
#include "settings.hpp"
#include "status_report.hpp"
#include "texts.hpp"
#include "velkarin/common/platform.hpp"

namespace velkarin::node {

int statusCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (auto options = parseOptions(args, {}); !options) {
        err << options.message() << '\n';
        return 1;
    }
    const auto inputs = currentPathInputs();
    const auto file = configFile(inputs);
    const auto read = readSettings(file);
    const auto& settings = read.settings;
    StatusFacts facts;
    facts.clis = cliLines(detectClisNow());
    if (auto chromium = node_core::findChromium(botChromiumSearch(inputs)))
        facts.chromium = ChromiumFact{chromium->executablePath, chromium->match};
    facts.botPolicyFiles = node_core::chromiumPolicyFiles(inputs.platform);
    if (auto runtime = botRuntime(inputs))
        facts.botRuntime = BotRuntimeFact{runtime->root.string(), runtime->place};
    auto lines = statusLines(file.string(), settings, inputs.home, inputs.platform, facts);
    // Why a file that exists holds no settings, right under the "not paired" line.
    if (read.problem)
        lines.insert(lines.begin() + 2, texts::settingsUnreadable(file.string(), *read.problem));
    for (const auto& line : lines) out << line << '\n';
    return settings ? 0 : 1;
}

}  // namespace velkarin::node

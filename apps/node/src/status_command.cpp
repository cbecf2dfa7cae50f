#include <ostream>

#include "agent_runner.hpp"
#include "commands.hpp"
#include "options.hpp"
#include "settings.hpp"
#include "status_report.hpp"
#include "velkarin/common/platform.hpp"

namespace velkarin::node {

int statusCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (auto options = parseOptions(args, {}); !options) {
        err << options.message() << '\n';
        return 1;
    }
    const auto inputs = currentPathInputs();
    const auto file = configFile(inputs);
    const auto settings = loadSettings(file);
    // The bot browser and its policy files are reported once the node can run bots.
    StatusFacts facts;
    facts.clis = cliLines(detectClisNow());
    for (const auto& line : statusLines(file.string(), settings, inputs.home, inputs.platform, facts))
        out << line << '\n';
    return settings ? 0 : 1;
}

}  // namespace velkarin::node

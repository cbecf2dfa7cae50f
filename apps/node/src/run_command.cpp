#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "bridges/desktop_bridge.hpp"
#include "commands.hpp"
#include "extension_bridge_setup.hpp"
#include "node_runtime.hpp"
#include "options.hpp"
#include "run_config.hpp"
#include "settings.hpp"
#include "texts.hpp"

namespace velkarin::node {

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto options =
        parseOptions(args, {{"work-root"}, {"max-turns"}, {"cards-dir"}, {"allow-terminal", true}});
    if (!options) {
        err << options.message() << '\n';
        return 1;
    }
    const auto inputs = currentPathInputs();
    const auto file = configFile(inputs);
    const auto settings = loadSettings(file);
    if (!settings) {
        err << texts::kNotPairedRun << "\n(" << file.string() << ")\n";
        return 1;
    }
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    auto config = resolveRunConfig(*options, *settings, cwd, inputs.home);
    if (auto* failure = std::get_if<RunConfigError>(&config)) {
        err << failure->message << '\n';
        return failure->exitCode;
    }
    auto desktop = node_core::desktopBridgeFromEnv(common::currentEnvironment());
    if (!desktop) {
        err << desktop.message() << '\n';
        return 1;
    }
    const char* port = std::getenv("VELKARIN_EXTENSION_BRIDGE_PORT");
    RunWiring wiring{.desktop = std::move(desktop).value(),
                     .bridgeInfoFile = file.parent_path() / kBridgeInfoFileName,
                     .extensionBridgePort = preferredExtensionBridgePort(
                         port ? std::optional<std::string>(port) : std::nullopt)};
    return runNode(std::get<RunConfig>(config), *settings, std::move(wiring), out, err);
}

}  // namespace velkarin::node

/*
 * Runs the node's `run` command: it parses options, loads the paired settings, resolves the run
 * configuration, reads the desktop bridge and extension bridge port from the environment, and
 * hands all of it to runNode, whose status it returns. Each step that fails prints its message to
 * err and returns before the node starts, with status 1 or the configuration's own status.
 */
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "bridges/desktop_bridge.hpp"
#include "commands.hpp"
#include "extension_bridge_setup.hpp"
#include "log_file.hpp"
#include "node_runtime.hpp"
#include "options.hpp"
#include "run_config.hpp"
#include "settings.hpp"
#include "texts.hpp"

namespace velkarin::node {

int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    auto options = parseOptions(
        args, {{"work-root"}, {"max-turns"}, {"cards-dir"}, {"allow-terminal", true}, {"log-file"}});
    if (!options) {
        err << options.message() << '\n';
        return 1;
    }
    const auto inputs = currentPathInputs();
    const auto file = configFile(inputs);
    const auto read = readSettings(file);
    const auto& settings = read.settings;
    if (!settings) {
        err << texts::kNotPairedRun << "\n(" << file.string() << ")\n";
        if (read.problem) err << texts::settingsUnreadable(file.string(), *read.problem) << '\n';
        return 1;
    }
    std::error_code ec;
    // The error_code form does not throw; on failure cwd is an empty path.
    const auto cwd = std::filesystem::current_path(ec);
    auto config = resolveRunConfig(*options, *settings, cwd, inputs.home);
    if (auto* failure = std::get_if<RunConfigError>(&config)) {
        err << failure->message << '\n';
        return failure->exitCode;
    }
    auto& run = std::get<RunConfig>(config);
    run.settingsFile = file;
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
    // With --log-file, the log and the error texts go to the rotating file instead.
    if (auto path = options->value("log-file")) {
        auto buf = RotatingLogBuf::open(*path);
        if (!buf) {
            err << buf.message() << '\n';
            return 1;
        }
        // logFile is declared after buf, so it is destroyed first, and the buffer's destructor
        // then flushes what is still pending and closes the file.
        std::ostream logFile(buf->get());
        return runNode(run, *settings, std::move(wiring), logFile, logFile);
    }
    return runNode(run, *settings, std::move(wiring), out, err);
}

}  // namespace velkarin::node

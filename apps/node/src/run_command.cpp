#include <filesystem>
#include <ostream>

#include "commands.hpp"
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
    const auto cwd = std::filesystem::current_path(ec);
    auto config = resolveRunConfig(*options, *settings, cwd, inputs.home);
    if (auto* failure = std::get_if<RunConfigError>(&config)) {
        err << failure->message << '\n';
        return failure->exitCode;
    }
    auto& run = std::get<RunConfig>(config);
    run.settingsFile = file;
    // With --log-file, the log and the error texts go to the rotating file instead.
    if (auto path = options->value("log-file")) {
        auto buf = RotatingLogBuf::open(*path);
        if (!buf) {
            err << buf.message() << '\n';
            return 1;
        }
        std::ostream logFile(buf->get());
        return runNode(run, *settings, logFile, logFile);
    }
    return runNode(run, *settings, out, err);
}

}  // namespace velkarin::node

/*
 * Carries out `velkarin-node service install|uninstall|status` by writing or deleting the systemd
 * user unit and driving `systemctl --user`. serviceCommand splits off the action word and
 * dispatches. install checks the `run` options, builds a ServiceSpec, writes the unit atomically,
 * then runs daemon-reload and enable --now, stopping at the first failing step. uninstall disables
 * the unit, deletes it and reloads. status turns the unit's `systemctl show` properties into a
 * message and an exit code. Every systemctl call runs to completion on its own io_context inside
 * the systemctl helper.
 */
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "commands.hpp"
#include "options.hpp"
#include "service.hpp"
#include "service_texts.hpp"
#include "settings.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::node {

namespace fs = std::filesystem;

namespace {

// Outcome of one systemctl run. exitCode stays -1 when the tool never started or reported no code,
// and `error` holds either a spawn failure or captured standard error, so callers check `started`
// first.
struct ToolRun {
    bool started = false;
    int exitCode = -1;
    std::string out;
    std::string error;  //!< why it could not start, or its standard error
};

//! Runs `systemctl --user <args>` to its end and collects its output.
ToolRun systemctl(std::vector<std::string> args) {
    args.insert(args.begin(), "--user");
    asio::io_context io;
    ToolRun run;
    common::SpawnOptions options;
    options.stdinMode = common::Stdio::Null;
    auto child = common::spawnCommand(io.get_executor(), "systemctl", args, options);
    if (!child) {
        run.error = child.message();
        return run;
    }
    run.started = true;
    asio::co_spawn(
        io,
        [&run, &child]() -> asio::awaitable<void> {
            // Drains standard output until an empty chunk, then standard error, then waits for
            // exit. Capturing `run` and `child` by reference holds because io.run() below returns
            // only once this coroutine has finished.
            for (std::string chunk; !(chunk = co_await child->readStdout()).empty();) run.out += chunk;
            for (std::string chunk; !(chunk = co_await child->readStderr()).empty();) run.error += chunk;
            const auto status = co_await child->wait();
            run.exitCode = status.code.value_or(-1);
        },
        asio::detached);
    io.run();
    return run;
}

// The unit must start this very binary, so its path comes from the /proc link; any error leaves
// the program empty.
std::string selfProgram() {
    std::error_code ec;
    const auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

int install(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Options are parsed only to reject bad ones. The raw `args` go on unchanged as runArgs, so
    // the unit repeats what followed `install`.
    auto options =
        parseOptions(args, {{"work-root"}, {"max-turns"}, {"cards-dir"}, {"allow-terminal", true}});
    if (!options) {
        err << options.message() << '\n';
        return 1;
    }
    const auto inputs = currentPathInputs();
    ServiceSpec service;
    service.program = selfProgram();
    service.runArgs = args;
    // The service sees the settings file and the trusted CAs this command sees.
    service.env["VELKARIN_NODE_CONFIG"] = fs::absolute(configFile(inputs)).string();
    if (const char* ca = std::getenv("VELKARIN_EXTRA_CA_CERTS"); ca && *ca)
        service.env["VELKARIN_EXTRA_CA_CERTS"] = ca;
    if (!loadSettings(configFile(inputs))) err << texts::kServiceNotPairedWarning << '\n';

    const auto unit = systemdUserUnitPath(inputs.home, inputs.xdgConfigHome);
    common::AtomicWriteOptions write;
    write.dirMode = 0700;
    if (auto written = common::atomicWriteFile(unit, systemdUnit(service), write); !written) {
        err << written.message() << '\n';
        return 1;
    }
    out << texts::serviceWritten(unit.string()) << '\n';
    // daemon-reload comes first so the user manager has read the new unit before enable --now
    // starts it.
    for (const auto& step : {std::vector<std::string>{"daemon-reload"},
                             std::vector<std::string>{"enable", "--now", std::string(kServiceUnitName)}}) {
        const auto run = systemctl(step);
        if (!run.started || run.exitCode != 0) {
            err << texts::serviceManual(run.error.empty() ? "çıkış " + std::to_string(run.exitCode)
                                                          : run.error)
                << '\n';
            return 1;
        }
    }
    out << texts::serviceInstalled(unit.string()) << '\n';
    return 0;
}

int uninstall(std::ostream& out, std::ostream& err) {
    const auto inputs = currentPathInputs();
    const auto unit = systemdUserUnitPath(inputs.home, inputs.xdgConfigHome);
    std::error_code ec;
    if (!fs::exists(unit, ec)) {
        out << texts::kServiceNotInstalled << '\n';
        return 0;
    }
    // Stopping fails harmlessly when the user manager never loaded the unit.
    systemctl({"disable", "--now", std::string(kServiceUnitName)});
    // remove returns false both when the file is already gone (no error) and on failure; only a
    // set ec aborts.
    if (!fs::remove(unit, ec) && ec) {
        err << unit.string() << ": " << ec.message() << '\n';
        return 1;
    }
    systemctl({"daemon-reload"});
    out << texts::kServiceRemoved << '\n';
    return 0;
}

int status(std::ostream& out, std::ostream& err) {
    const auto run = systemctl(
        {"show", std::string(kServiceUnitName), "-p", "LoadState,ActiveState,SubState,ExecMainStatus"});
    if (!run.started || run.exitCode != 0) {
        err << texts::serviceManual(run.error.empty() ? "çıkış " + std::to_string(run.exitCode) : run.error)
            << '\n';
        return 1;
    }
    const auto state = parseSystemctlShow(run.out);
    // A unit that is not installed is told by a LoadState other than "loaded" (such as
    // "not-found"), not by the exit code.
    if (state.loadState != "loaded") {
        out << texts::kServiceNotInstalled << '\n';
        return 1;
    }
    if (state.activeState == "active") {
        out << texts::serviceRunning(state.subState) << '\n';
        return 0;
    }
    // Status 3 means the panel refused the device. The command mirrors it as its own exit code 3,
    // so callers can tell it apart from other stops, which give 1.
    if (state.lastExitStatus == 3) {
        out << texts::kServiceRefused << '\n';
        return 3;
    }
    out << texts::serviceStopped(state.activeState, state.subState, state.lastExitStatus) << '\n';
    return 1;
}

}  // namespace

// `install` takes the remaining words as run options. uninstall and status accept none, so any
// extra word, like an empty or unknown action, ends in the usage text and exit 2.
int serviceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string action = args.empty() ? "" : args[0];
    const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (action == "install") return install(rest, out, err);
    if (action == "uninstall" && rest.empty()) return uninstall(out, err);
    if (action == "status" && rest.empty()) return status(out, err);
    err << texts::kServiceUsage;
    return 2;
}

}  // namespace velkarin::node

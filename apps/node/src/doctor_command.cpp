/*
 * Runs `doctor`. It validates --timeout, then collects DoctorLine values in a fixed order:
 * settings and the panel chain, the agent CLIs, and the local checks. It prints them all and
 * returns 1 when any line is a failure. The panel chain runs as a coroutine on a private
 * io_context that is run to completion before its future is read. Unreadable settings replace the
 * network checks with a "skipped" note, and the work root then stays at the default under the home
 * folder.
 */
#include <cstdlib>
#include <ostream>

#include "agent_runner.hpp"
#include "commands.hpp"
#include "doctor.hpp"
#include "doctor_texts.hpp"
#include "options.hpp"
#include "run_config.hpp"
#include "settings.hpp"
#include "status_report.hpp"
#include "texts.hpp"
#include "velkarin/common/http_client.hpp"

namespace velkarin::node {

namespace {
constexpr int kDefaultTimeoutSec = 10;
constexpr int kDefaultBridgePort = 18792;

//! The extension bridge's preferred port as `run` reads it: a whole number of 0 or more, else 18792.
int preferredBridgePort() {
    const char* text = std::getenv("VELKARIN_EXTENSION_BRIDGE_PORT");
    if (text == nullptr || *text == '\0') return kDefaultBridgePort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    if (*end != '\0' || port < 0 || port > 65535) return kDefaultBridgePort;
    return static_cast<int>(port);
}

// The prefix marks the line's kind; a fix, when present, goes on its own indented line beneath.
void print(std::ostream& out, const DoctorLine& line) {
    switch (line.kind) {
        case DoctorLine::Kind::Pass:
            out << texts::kDoctorPass;
            break;
        case DoctorLine::Kind::Fail:
            out << texts::kDoctorFail;
            break;
        case DoctorLine::Kind::Note:
            out << texts::kDoctorNote;
            break;
    }
    out << line.text << '\n';
    if (!line.fix.empty()) out << texts::kDoctorFixPrefix << line.fix << '\n';
}
}  // namespace

int doctorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // "timeout" is the only option this command accepts.
    auto options = parseOptions(args, {{"timeout"}});
    if (!options) {
        err << options.message() << '\n';
        return 1;
    }
    int timeoutSec = kDefaultTimeoutSec;
    if (auto text = options->value("timeout")) {
        char* end = nullptr;
        const long n = std::strtol(text->c_str(), &end, 10);
        // Outside 1..120, empty, or with trailing text, the command exits 2, while an option parse
        // error exits 1.
        if (text->empty() || *end != '\0' || n < 1 || n > 120) {
            err << texts::kDoctorTimeoutRange << '\n';
            return 2;
        }
        timeoutSec = static_cast<int>(n);
    }

    const auto inputs = currentPathInputs();
    const auto file = configFile(inputs);
    const auto read = readSettings(file);
    std::vector<DoctorLine> lines;
    if (read.settings) {
        lines.push_back(
            pass(texts::doctorPaired(file.string(), read.settings->panelUrl, read.settings->deviceId)));
        // io.run() returns once the coroutine finishes, and get() then yields its lines or
        // rethrows what it threw.
        asio::io_context io;
        auto panel = asio::co_spawn(
            io,
            checkPanel(*read.settings, std::chrono::seconds(timeoutSec), common::extraCaFromEnvironment()),
            asio::use_future);
        io.run();
        for (auto& line : panel.get()) lines.push_back(std::move(line));
    } else {
        lines.push_back(failed(read.problem ? texts::doctorSettingsBroken(file.string(), *read.problem)
                                            : texts::doctorSettingsMissing(file.string()),
                               texts::kFixPair));
        lines.push_back(note(std::string(texts::kNetworkSkipped)));
    }

    // A CLI that is not signed in adds a note, never a failure.
    const auto clis = cliLines(detectClisNow());
    if (clis.empty()) {
        lines.push_back(note(std::string(texts::kDoctorNoClis), texts::kFixClis));
    } else {
        std::string list;
        for (const auto& cli : clis) list += (list.empty() ? "" : ", ") + cliLine(cli);
        lines.push_back(pass(texts::doctorClis(list)));
        for (const auto& cli : clis) {
            if (!cli.signedIn) lines.push_back(note(texts::doctorCliSignedOut(cli.name)));
        }
    }

    std::string workRoot = defaultWorkRoot(inputs.home).string();
    if (read.settings) {
        // A non-empty workRoot in the raw settings overrides the default; an empty one is ignored.
        if (auto setting = common::stringMember(read.settings->raw, "workRoot"); setting && !setting->empty())
            workRoot = std::string(*setting);
    }
    const int port = preferredBridgePort();
    // Port 0 means "any free port", so the default port is checked in its place.
    for (auto& line : checkLocal(workRoot, port == 0 ? kDefaultBridgePort : port))
        lines.push_back(std::move(line));

    size_t failures = 0;
    for (const auto& line : lines) {
        print(out, line);
        if (line.kind == DoctorLine::Kind::Fail) ++failures;
    }
    // Only Fail lines are counted; notes never change the exit status.
    out << (failures == 0 ? std::string(texts::kDoctorAllPassed) : texts::doctorFailed(failures)) << '\n';
    return failures == 0 ? 0 : 1;
}

}  // namespace velkarin::node

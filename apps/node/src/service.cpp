/*
 * Produces the text of a systemd user unit and a launchd property list that both start the program
 * with "run" and the given arguments and environment, each restarting the node only after a
 * failing exit. It also locates the user unit file under XDG_CONFIG_HOME or ~/.config and reads
 * the key=value output of systemctl show into a ServiceState.
 */
#include "service.hpp"

#include <charconv>

namespace velkarin::node {

namespace {
// Escapes &, <, > and the double quote so any word can sit inside a plist element.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::vector<std::string> commandLine(const ServiceSpec& service) {
    // The program is the first word and "run" always follows it, so the service starts the node
    // with its run command.
    std::vector<std::string> words{service.program, "run"};
    words.insert(words.end(), service.runArgs.begin(), service.runArgs.end());
    return words;
}
}  // namespace

std::string systemdQuote(std::string_view word) {
    std::string out = "\"";
    for (char c : word) {
        // Backslash and double quote are escaped for systemd's quoted words; % and $ are doubled
        // because systemd reads them as specifier and variable prefixes, so "50%" becomes "50%%".
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%' || c == '$') out += c;
        out += c;
    }
    return out + "\"";
}

std::string systemdUnit(const ServiceSpec& service) {
    std::string exec;
    // Each word is quoted even when plain, and the words are joined by single spaces.
    for (const auto& word : commandLine(service)) exec += (exec.empty() ? "" : " ") + systemdQuote(word);
    std::string unit =
        "[Unit]\n"
        "Description=velkarin device node\n"
        "After=network-online.target\n"
        "Wants=network-online.target\n"
        "StartLimitIntervalSec=600\n"
        "StartLimitBurst=10\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart=" +
        exec + "\n";
    // Each variable becomes one quoted Environment= line holding name=value as a single word, so
    // values with spaces stay whole.
    for (const auto& [name, value] : service.env)
        unit += "Environment=" + systemdQuote(name + "=" + value) + "\n";
    unit +=
        "Restart=on-failure\n"
        "RestartSec=10\n"
        // 3: the panel refused the device; restarting cannot help, a new pairing can.
        "RestartPreventExitStatus=3\n"
        // The node waits at most 10 s for its work after SIGTERM.
        "TimeoutStopSec=15\n"
        "KillMode=mixed\n"
        "\n"
        "[Install]\n"
        "WantedBy=default.target\n";
    return unit;
}

std::string launchdPlist(const ServiceSpec& service, const std::string& logFile) {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "  <key>Label</key>\n"
        "  <string>" +
        std::string(kLaunchdLabel) +
        "</string>\n"
        "  <key>ProgramArguments</key>\n"
        "  <array>\n";
    for (const auto& word : commandLine(service)) plist += "    <string>" + xmlEscaped(word) + "</string>\n";
    plist += "  </array>\n";
    // The EnvironmentVariables dict is left out entirely when there are no variables.
    if (!service.env.empty()) {
        plist += "  <key>EnvironmentVariables</key>\n  <dict>\n";
        for (const auto& [name, value] : service.env) {
            plist +=
                "    <key>" + xmlEscaped(name) + "</key>\n    <string>" + xmlEscaped(value) + "</string>\n";
        }
        plist += "  </dict>\n";
    }
    // Standard output and standard error both go to the same logFile, escaped like the arguments.
    plist +=
        "  <key>RunAtLoad</key>\n"
        "  <true/>\n"
        // Restarted only after a failure; launchd cannot exempt one exit status, so a refused device
        // (status 3) is retried at the throttle interval until it is paired again.
        "  <key>KeepAlive</key>\n"
        "  <dict>\n"
        "    <key>SuccessfulExit</key>\n"
        "    <false/>\n"
        "  </dict>\n"
        "  <key>ThrottleInterval</key>\n"
        "  <integer>60</integer>\n"
        "  <key>StandardOutPath</key>\n"
        "  <string>" +
        xmlEscaped(logFile) +
        "</string>\n"
        "  <key>StandardErrorPath</key>\n"
        "  <string>" +
        xmlEscaped(logFile) +
        "</string>\n"
        "</dict>\n"
        "</plist>\n";
    return plist;
}

std::filesystem::path systemdUserUnitPath(const std::string& home, const std::string& xdgConfigHome) {
    // An empty xdgConfigHome falls back to home/.config, following the XDG base directory rule.
    const std::filesystem::path base = xdgConfigHome.empty() ? std::filesystem::path(home) / ".config"
                                                             : std::filesystem::path(xdgConfigHome);
    return base / "systemd" / "user" / std::string(kServiceUnitName);
}

ServiceState parseSystemctlShow(std::string_view text) {
    ServiceState state;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line need not end in a newline; when no newline is left, the remaining text is
        // the final line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t eq = line.find('=');
        // Lines without '=' are skipped; a repeated key keeps its last value.
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "LoadState") state.loadState = value;
        if (key == "ActiveState") state.activeState = value;
        if (key == "SubState") state.subState = value;
        // from_chars leaves lastExitStatus unchanged when the value is not a number, such as an
        // empty ExecMainStatus=.
        if (key == "ExecMainStatus")
            std::from_chars(value.data(), value.data() + value.size(), state.lastExitStatus);
    }
    return state;
}

}  // namespace velkarin::node

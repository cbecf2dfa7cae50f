#pragma once
// Running the node as a per-user service: the systemd user unit (Linux) and the launchd agent
// (macOS) that start `velkarin-node run` at log-in and restart it when it fails.
//
// Restart policy, in the spirit of the desktop shell's supervision: a node that fails is started
// again after 10 s, at most 10 times in 10 minutes; exit status 3 (the panel refused the device)
// is never restarted, since only a new pairing helps; a stop on request (status 0) is not a failure.
// Output goes to the journal (systemd) or to the log file the agent names (launchd).
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velkarin::node {

inline constexpr std::string_view kServiceUnitName = "velkarin-node.service";
inline constexpr std::string_view kLaunchdLabel = "com.velkarin.node";

struct ServiceSpec {
    std::string program;                     //!< absolute path of velkarin-node
    std::vector<std::string> runArgs;        //!< after "run" (options of `run`)
    std::map<std::string, std::string> env;  //!< e.g. VELKARIN_NODE_CONFIG
};

//! One word of an ExecStart= line or one Environment= assignment, quoted for systemd: in double
//! quotes, with backslash and double quote escaped and "%" and "$" doubled (no specifier or
//! variable expansion happens in what we pass).
std::string systemdQuote(std::string_view word);

//! The user unit text.
std::string systemdUnit(const ServiceSpec& service);

//! The launchd agent's property list; `logFile` receives both output streams.
std::string launchdPlist(const ServiceSpec& service, const std::string& logFile);

//! Where the user unit lives: $XDG_CONFIG_HOME/systemd/user (else ~/.config/systemd/user).
std::filesystem::path systemdUserUnitPath(const std::string& home, const std::string& xdgConfigHome);

//! What `systemctl --user show` told about the unit, read from its "Key=value" lines.
struct ServiceState {
    std::string loadState;    //!< "loaded", "not-found", …
    std::string activeState;  //!< "active", "failed", "inactive", …
    std::string subState;
    int lastExitStatus = 0;
};
ServiceState parseSystemctlShow(std::string_view text);

}  // namespace velkarin::node

#pragma once
// velkarin-devpanel as a whole: reads the command line, listens on a loopback port, prints the
// ready line (address, pairing code, control token, page address) and then one log line per
// event, and ends on SIGINT or SIGTERM once every connection is closed.
#include <iosfwd>
#include <string>
#include <vector>

namespace velkarin::devpanel {

//! Runs until stopped; returns the exit status (0 after a signal, 1 when it cannot start, 2 for
//! a wrong command line). `out` receives the ready line and the log, `err` the start-up errors.
int runDevpanel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velkarin::devpanel

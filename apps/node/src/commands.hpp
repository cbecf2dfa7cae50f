#pragma once
// The node's commands. Each returns the process's exit status and writes its own output:
// log records to `out`, usage and errors to `err`.
#include <iosfwd>
#include <string>
#include <vector>

namespace velkarin::node {

int pairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int statusCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int doctorCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int serviceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velkarin::node

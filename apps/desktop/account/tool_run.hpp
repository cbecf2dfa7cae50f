#pragma once
// Runs a short-lived outside tool to its end on a private event loop: the program is started
// directly with its argument list, `input` is written to its standard input (which is then
// closed), its standard output is collected, and a tool that outlives `limit` is killed.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velkarin::desktop {

struct ToolRun {
    bool started = false;          //!< the program could be executed
    std::optional<int> exit_code;  //!< its exit status, when it exited by itself in time
    std::string output;            //!< its standard output
};

ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                 std::chrono::milliseconds limit);

}  // namespace velkarin::desktop

#pragma once
// Runs a short-lived outside tool to its end on a private event loop: the program is started
// directly with its argument list, `input` is written to its standard input (which is then
// closed), its standard output is collected, and a tool that outlives `limit` is killed.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "velkarin/common/child_env.hpp"

namespace velkarin::desktop {

struct ToolRun {
    bool started = false;          //!< the program could be executed
    std::string start_error;       //!< why it could not, when it could not
    std::optional<int> exit_code;  //!< its exit status, when it exited by itself in time
    std::string output;            //!< its standard output
};

//! `env` is the tool's whole environment (a program named without "/" is looked up on its PATH);
//! this process's own when absent.
ToolRun run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                 std::chrono::milliseconds limit, const std::optional<common::EnvMap>& env = std::nullopt);

}  // namespace velkarin::desktop

#pragma once
// Running the platforms' outside tools: directly with an argument list (never through a shell),
// looked up on the PATH of the environment given.
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/child_env.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop::platform_driver {

//! How a tool run is worded when it fails.
struct ToolMessages {
    std::string_view start_failed;  //!< prefix of the system's reason when it cannot be started
    std::string_view refused;       //!< the whole message for any other outcome than exit status 0
};

//! Runs the tool to its end, its output discarded. A tool still running after two minutes is
//! stopped (and counts as refused) so that a hung tool cannot hold a worker thread for ever.
[[nodiscard]] common::Status run_checked(const std::string& program, const std::vector<std::string>& args,
                                         const common::EnvMap& env, const ToolMessages& messages);

//! Starts the tool and returns once it runs; it is reaped in the background whenever it ends. The
//! error is `start_failed` followed by the system's reason.
[[nodiscard]] common::Status start_detached(const std::string& program, const std::vector<std::string>& args,
                                            const common::EnvMap& env, std::string_view start_failed);

}  // namespace velkarin::desktop::platform_driver

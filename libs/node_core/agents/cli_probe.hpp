#pragma once
// Running a CLI once to read what it prints (its version, its model list), with a time limit.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "cli_catalog.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"

namespace velkarin::node_core::detail {

struct ProbeOptions {
    const common::EnvMap* env = nullptr;  //!< the child's environment; this process's when null
    bool withStderr = false;              //!< collect standard error with standard output
    std::chrono::milliseconds timeout{0};
    size_t maxBytes = 0;  //!< output kept; the rest is read and dropped so the child never blocks
};

struct ProbeOutput {
    bool started = false;
    bool timedOut = false;
    bool succeeded = false;  //!< ended by itself with exit code 0
    std::string output;      //!< the streams in arrival order
};

//! Runs the CLI with its leading arguments followed by `args`, standard input closed, until it
//! ends and its streams close, or until the time limit, when its process tree is killed. Whatever
//! it left running in its process group is killed as the probe ends, however it ends.
asio::awaitable<ProbeOutput> runProbe(const ResolvedCli& cli, const std::vector<std::string>& args,
                                      const ProbeOptions& options);

}  // namespace velkarin::node_core::detail

#pragma once
// The `run` command's life after its checks: builds the connection client, logs, handles SIGINT
// and SIGTERM and the panel's refusal, and returns the exit status.
#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>

#include "actions/device_actions.hpp"

#include "run_config.hpp"
#include "settings.hpp"

namespace velkarin::node {

inline constexpr const char* VERSION = "0.1.0";
//! Longest wait for running work at shutdown, in milliseconds, counted from the signal; the
//! closing handshake and child reaping that follow fit inside it.
inline constexpr int kShutdownGraceMs = 10000;
//! Longest wait, once the node is done, for closing handshakes still under way.
inline constexpr std::chrono::milliseconds kDrainOnExit{2000};
//! Part of the shutdown grace kept for that drain when the running work takes all the rest.
inline constexpr std::chrono::milliseconds kDrainReserve{500};

//! What `run` found before the node starts: the desktop bridge's executors (none without the
//! desktop shell) and where the extension bridge info file goes.
struct RunWiring {
    std::optional<node_core::NativeExecutors> desktop;
    std::filesystem::path bridgeInfoFile;
    int extensionBridgePort = 0;
};

int runNode(const RunConfig& config, const NodeSettings& settings, RunWiring wiring, std::ostream& out,
            std::ostream& err);

}  // namespace velkarin::node

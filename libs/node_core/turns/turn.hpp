#pragma once
// runTurn: one run of an office agent through a locally installed coding-agent CLI. The CLI runs
// in the agent's working folder as the leader of its own process group; everything it prints is
// forwarded as `stdout`/`stderr` events chunk by chunk (valid UTF-8, in order), with a heartbeat
// while it runs. Exactly one terminal event (`exit` or `error`) ends every turn, whatever the race
// between exit, cancellation and the time limit; the turn returns only after its process tree has
// ended and its temporary paths are gone.
//
// Flow control: before reading the next chunk the turn awaits `writable` (the connection's
// outgoing queue below its bound), so a slow panel slows the CLI down through its full pipe
// instead of growing the node's memory.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/cli_catalog.hpp"
#include "agents/cli_prepare.hpp"
#include "agents/cli_turn.hpp"
#include "harness/api_turn.hpp"
#include "turn_events.hpp"
#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

namespace json = common::json;

inline constexpr int NODE_HEARTBEAT_MS = 20000;
inline constexpr size_t ERROR_MAX = 4000;

struct TurnOptions {
    std::filesystem::path workRoot;
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;
    std::chrono::milliseconds heartbeat{NODE_HEARTBEAT_MS};
    common::EnvMap env;
    bool hasKeyStore = false;  //!< `api` turns need the key store
    //! What `api` turns need besides the above: the key store's reader (required for them), and
    //! optionally a replacement HTTP client, step limit and the worker pool. Work root, level,
    //! heartbeat, platform and environment are taken from these options.
    node::harness::ApiTurnOptions api;
    //! Finds the CLI's program; nothing when it is not installed (default: search `env`'s PATH).
    CliResolver resolve;
    //! Prepares the CLI's command line, input, environment and temporary paths for the agent's
    //! working folder `cwd`. Without one the resolved program runs with the prompt on standard
    //! input and `env` as it is.
    std::function<PrepareResult(const json::object& body, const ResolvedCli& cli,
                                const std::filesystem::path& cwd)>
        prepare;
    //! Completes when the consumer of events can take more (see flow control above).
    std::function<asio::awaitable<void>()> writable;
};

//! Runs one turn. `body` is a validated turn request.
asio::awaitable<void> runTurn(json::object body, TurnEventSink sink, common::AbortSignal signal,
                              TurnOptions options);

}  // namespace velkarin::node_core

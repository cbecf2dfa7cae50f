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

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

namespace json = common::json;

inline constexpr int MAX_TIMEOUT_SEC = 2400;
inline constexpr int NODE_HEARTBEAT_MS = 20000;
inline constexpr size_t ERROR_MAX = 4000;

//! A set-up failure whose message goes to the panel as it is.
struct TurnSetupError {
    std::string message;
};

//! "Süre 1..2400 saniye aralığında olmalı: <timeoutSec>" unless 1 ≤ timeoutSec ≤ 2400.
std::optional<TurnSetupError> checkTurnLimits(const json::object& body);

//! The program that runs a CLI: its path and the arguments that come before the prepared ones.
struct ResolvedCli {
    std::string command;
    std::vector<std::string> leadingArgs;
};

//! What the CLI driver prepared for one turn.
struct TurnCommand {
    std::vector<std::string> args;  //!< after the resolved command's leading arguments
    std::string stdinText;          //!< written to standard input, which is then closed
    common::EnvMap env;
    std::vector<std::filesystem::path> tempPaths;  //!< removed recursively when the turn ends
    //! Runs after the CLI ended and before `exit` (e.g. the specialists of an agy specialist turn);
    //! may emit events; a failure here yields no event.
    std::function<void(const std::function<void(json::value)>& emit)> afterExit;
};

struct TurnPreparation {
    const json::object& body;
    std::string cli;  //!< "agy", "claude", "codex" or "pi"
    std::filesystem::path workDir;
    protocol::DeviceLevel level;
};

struct TurnOptions {
    std::filesystem::path workRoot;
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;
    std::optional<std::filesystem::path> cardsDir;
    std::chrono::milliseconds heartbeat{NODE_HEARTBEAT_MS};
    common::EnvMap env;
    bool hasKeyStore = false;  //!< `api` turns need the key store
    //! Finds the CLI's program; nothing when it is not installed.
    std::function<std::optional<ResolvedCli>(const std::string& cli)> resolve;
    //! Prepares the CLI's arguments, input, environment and temporary paths. Without one the
    //! prompt goes to standard input and the environment is passed through.
    std::function<std::variant<TurnCommand, TurnSetupError>(const TurnPreparation&)> prepare;
    //! Completes when the consumer of events can take more (see flow control above).
    std::function<asio::awaitable<void>()> writable;
};

//! Runs one turn. `body` is a validated turn request.
asio::awaitable<void> runTurn(json::object body, std::function<void(json::value)> emit,
                              common::AbortSignal signal, TurnOptions options);

}  // namespace velkarin::node_core

#pragma once
// Preparing an agent CLI for one turn: everything a turn needs to start agy, claude, codex or pi
// (program, arguments, standard input, environment, working folder) together with the temporary
// files written for it and what to do once it has ended.
//
// The turn (runTurn) resolves the CLI, creates the working folder, calls prepareCli, spawns the
// prepared command, and after the CLI has ended runs `afterTurn` and removes `removeAfter` (on
// every path: exit, time-out, cancellation, failure).
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli_catalog.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

//! What the turn knows beyond its body.
struct CliTurnOptions {
    std::filesystem::path workRoot;                             //!< agents work in "<workRoot>/<agentId>"
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;  //!< the level in force at the turn's start
    std::optional<std::filesystem::path> cardsDir;              //!< specialist cards
    std::filesystem::path userHome;                             //!< the user's home folder
    common::EnvMap env;             //!< the CLI's environment before the driver's additions
    std::string execPath;           //!< the program that runs hook files (velkarin-node)
    std::string platform;           //!< "win32", "darwin" or "linux"
    std::filesystem::path tempDir;  //!< where temporary folders go (the system's)
};

struct PreparedCli {
    std::string program;
    std::vector<std::string> args;         //!< the resolved CLI's leading arguments, then the driver's
    std::optional<std::string> stdinText;  //!< written to standard input, which is then closed
    common::EnvMap env;
    std::filesystem::path cwd;                       //!< the agent's working folder (created by the turn)
    std::vector<std::filesystem::path> removeAfter;  //!< removed recursively after the turn
    //! After an agy turn with specialists: the `specialists` event of the sub-agents that ran since
    //! the given time, or nothing. Empty for every other turn.
    std::function<std::optional<common::json::object>(std::chrono::system_clock::time_point since)> afterTurn;
};

//! Why preparation failed.
struct PrepareError {
    //! A refusal of the turn (TurnSetupError: time limit out of range, agy prompt too large): the
    //! message goes to the panel as it is. Otherwise a system failure (a file could not be written)
    //! that the turn reports as a failure to start.
    bool setupError = false;
    std::string message;
};

class [[nodiscard]] PrepareResult {
  public:
    PrepareResult(PreparedCli prepared) : prepared_(std::move(prepared)) {}
    PrepareResult(PrepareError error) : error_(std::move(error)) {}

    bool ok() const { return prepared_.has_value(); }
    explicit operator bool() const { return ok(); }
    PreparedCli& value() & { return *prepared_; }
    PreparedCli&& value() && { return std::move(*prepared_); }
    const PrepareError& error() const { return *error_; }

  private:
    std::optional<PreparedCli> prepared_;
    std::optional<PrepareError> error_;
};

//! Prepares the CLI that `body` (a validated turn body) names for one turn. Checks the time limit
//! first and, for agy, the prompt size before anything is written. Writes the CLI's private files
//! (office server, hook files, pi bridge) into fresh 0700 folders with 0600/0700 files; on failure
//! removes whatever it wrote. The office server's token never appears in `args`.
[[nodiscard]] PrepareResult prepareCli(const common::json::object& body, const CliTurnOptions& options,
                                       const ResolvedCli& cli);

//! Removes a prepared turn's temporary paths recursively, ignoring failures.
void removePreparedPaths(const PreparedCli& prepared);

}  // namespace velkarin::node_core

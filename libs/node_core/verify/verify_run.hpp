#pragma once
// Running a verification recipe: its steps one after another in a folder inside the agent's
// working folder, stopping at the first that does not pass. Each step runs through the user's
// shell with CI=1 and FORCE_COLOR=0, as the leader of its own process group; at its time limit or
// on cancellation the whole group is killed (grandchildren included), and a step whose shell has
// exited has whatever it left running killed too, so no process of a step outlives it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/protocol/verification_schema.hpp"

namespace velkarin::node_core {

//! A step's collected output is cut back to its last kOutputKeep bytes whenever it grows past
//! kOutputWindow (bytes, moved forward to a character boundary).
inline constexpr size_t kOutputWindow = 8 * protocol::VERIFY_TAIL_BYTES;
inline constexpr size_t kOutputKeep = 4 * protocol::VERIFY_TAIL_BYTES;

struct VerifyOptions {
    std::filesystem::path workRoot;
    common::AbortSignal signal;
    common::EnvMap env;  //!< the node's environment; steps get it plus CI and FORCE_COLOR
};

//! The folder for `rel` inside `<workRoot>/<agentId>`; the error is the failure's text.
common::Result<std::filesystem::path> verifyRoot(const std::filesystem::path& workRoot,
                                                 const std::string& agentId, const std::string& rel);

struct StepOutcome {
    std::optional<int> exitCode;  //!< none when killed by a signal
    bool timedOut = false;
    bool aborted = false;
    std::string output;  //!< standard output and error in arrival order, windowed
};

//! Runs one command; the error is "komut başlatılamadı: <reason>".
asio::awaitable<common::Result<StepOutcome>> runStep(const std::string& command,
                                                     const std::filesystem::path& cwd, int timeoutSec,
                                                     const common::AbortSignal& signal,
                                                     const common::EnvMap& env);

//! `text` when it is at most `max` bytes, else "…" and its last `max` bytes, moved forward past
//! continuation bytes so that no character is split.
std::string tailBytes(std::string_view text, size_t max);

//! Runs the call; the error is a failure of the whole call (hard floor, its folder).
asio::awaitable<common::Result<protocol::VerifyResult>> runVerify(const protocol::VerifyCall& call,
                                                                  VerifyOptions options);

}  // namespace velkarin::node_core

#pragma once
// runApiTurn: the node's own agent loop, the CLI `api`. It calls an AI provider's HTTP API with a
// key from the key store, offers the model the office tools of the turn's office tool server and
// the local tools its device level allows, runs the calls the model asks for, and loops until the
// model answers without calls, the step limit is reached or the turn's time runs out.
//
// Its stdout imitates a coding CLI's line-oriented JSON stream: a `system` line first, an
// `assistant` line per model reply, a `user` line per tool call, a `result` line at the end. The
// conversation is saved for the next turn of the same `conversationId`.
//
// Exactly one terminal event (`exit` or `error`) ends every turn; the function never throws. The
// turn's signal cancels it at once (the model request and a running command included).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "model_request.hpp"
#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/worker_pool.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node::harness {

//! Model calls per turn (decision turns make one).
inline constexpr int API_MAX_STEPS = 60;
//! Bounds of one model request's time limit; within them, the time left in the turn.
inline constexpr std::chrono::seconds STEP_LIMIT_MIN{10};
inline constexpr std::chrono::seconds STEP_LIMIT_MAX{300};
//! Characters of a tool's output shown in the output stream.
inline constexpr size_t TOOL_RESULT_ECHO = 2000;
//! Characters of an office tool's description offered to the model.
inline constexpr size_t OFFICE_DESCRIPTION_MAX = 1000;

struct ApiTurnOptions {
    std::filesystem::path workRoot;
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;
    //! The stored key records (the key store's read, done off the loop).
    std::function<asio::awaitable<common::Result<json::array>>()> keys;
    std::string platform;
    std::chrono::milliseconds heartbeat{20000};
    //! The HTTP client for model requests (httpFetch when empty).
    ApiFetch fetch;
    //! Replaces the step limit when above 0.
    int maxSteps = 0;
    //! Bounds of a model request's time limit (the time left in the turn, within them).
    std::chrono::milliseconds stepLimitMin = STEP_LIMIT_MIN;
    std::chrono::milliseconds stepLimitMax = STEP_LIMIT_MAX;
    //! Where the local tools' blocking file work runs (the calling thread when null).
    std::shared_ptr<common::WorkerPool> workers;
    //! The turn's environment, which run_command gets without the variables that load foreign
    //! code (as a CLI turn's program gets it); this process's own when absent.
    std::optional<common::EnvMap> env;
};

//! Runs one API turn. `body` is a validated turn request whose `timeoutSec` is within limits;
//! `emit` receives the turn's events.
asio::awaitable<void> runApiTurn(json::object body, std::function<void(json::value)> emit,
                                 common::AbortSignal signal, ApiTurnOptions opts);

}  // namespace velkarin::node::harness

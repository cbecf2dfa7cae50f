#pragma once
// Where a turn's events go. The CLI's output, nearly all of a turn's traffic, has a path of its
// own so that a chunk reaches the wire without being copied into a JSON value first.
#include <functional>
#include <string>

#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

//! The stream of the CLI a piece of output came from.
enum class OutputStream { Stdout, Stderr };

struct TurnEventSink {
    //! Any event of the turn (the `event` of a `run_event`).
    std::function<void(common::json::value event)> event;
    //! Output text (valid UTF-8), to be sent as a `stdout` or `stderr` event.
    std::function<void(OutputStream stream, std::string text)> output;
};

}  // namespace velkarin::node_core

#pragma once
// Whole wire messages in both directions, validated by their `t`.
//
// From the panel: welcome, config, ping, run, run_cancel, bot_run, bot_cancel, call, mirror,
// keys, verify (its envelope only: `t` and `id`; the verification members have their own
// validator), term_open, term_in, term_resize, term_close, term_dirs.
// From the node: hello, pong, result, run_event, bot_event, cli_quota, api_keys, term_out,
// term_opened, term_exit, term_caps.
//
// Normalisations a dispatcher relies on:
// - welcome/config: `level` is always one of the levels ("read" when absent or unknown, the
//   least privilege); `hardFloor` is always a boolean, false only when the message says false;
//   welcome's `deviceId` is always a text (a number becomes its decimal text, absent or null an
//   empty text, an object or array its JSON text).
// - call: `params` is always an object (absent means {}); `approvalId` is kept only when it is a
//   text.
// - Members a message does not know are dropped (hook settings and rules refuse them).
#include <string_view>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! Validates a message received from the panel. An unknown or missing `t` is a problem at "t".
[[nodiscard]] Checked validatePanelMessage(json::value message);

//! Validates a message the node sends, against the limits the panel checks.
[[nodiscard]] Checked validateNodeMessage(json::value message);

//! The `t` of a message, or an empty view when it has none that is a text.
std::string_view messageType(const json::value& message);

}  // namespace velkarin::protocol

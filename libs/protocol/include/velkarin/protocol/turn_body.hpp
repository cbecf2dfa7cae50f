#pragma once
// The turn request (the `body` of a `run` message) and the events a turn streams back.
#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! The turn body: `runId`, `agentId`, `cli` (absent means "agy"), `kind`, `prompt`, `model`,
//! `conversationId` (default null), `effort`, `timeoutSec` (a positive integer; the upper bound is
//! the turn's own check), `mcpToken`, `mcpUrl`, `agentProfile`, `specialists`, the turn switches,
//! `builtins`, `cliWeb` and `hooks` (hookSettingsSchema). Unknown members are dropped.
Schema turnBodySchema();

//! A turn event, discriminated by `type`: "stdout"/"stderr" {text}, "heartbeat", "exit"
//! {exitCode}, "error" {message of at most 4000}, "specialists" {items: at most 200 values}.
Schema turnEventSchema();

//! Validates a turn body; problem paths are relative to the body.
[[nodiscard]] Checked validateTurnBody(json::value body);

}  // namespace velkarin::protocol

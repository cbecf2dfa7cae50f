#pragma once
// Bots on the wire: the manifest (`bot.json`), the `bot_run` message that carries a whole bot,
// and the events a bot run streams back.
#include <cstddef>
#include <string_view>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

inline constexpr size_t BOT_MAX_SITES = 50;
inline constexpr size_t BOT_OUTPUT_MAX_BYTES = 65536;
inline constexpr size_t BOT_LOG_LINE_MAX = 4000;
inline constexpr size_t BOT_ARTIFACT_MAX_BYTES = 10485760;
//! Base64 characters of the largest artifact: four for every started three bytes.
inline constexpr size_t BOT_ARTIFACT_MAX_BASE64 = 13981016;

//! Whether `version` is a semantic version: major.minor.patch without leading zeros, with
//! optional pre-release and build parts.
bool isSemver(std::string_view version);

//! The manifest, defaults applied: `name`, `description` (""), `version`, `inputs` and `outputs`
//! ({type: "object"}, other members kept), `sites` (normalised, duplicates removed), `credentials`,
//! `sideEffects` (false), `timeoutSec` (120), `headless` (true), `schedule` (null or a cron
//! expression). Unknown members are dropped.
Schema botManifestSchema();

//! The `bot_run` message (its `t` is accepted): `runId`, `botId`, `manifest`, `files`, `input`
//! ({}), `secrets` ({}), `timeoutSec`.
Schema botRunSchema();

//! A bot event, discriminated by `type`: "log", "artifact", "result", "error", "exit".
Schema botEventSchema();

//! Validates a `bot_run` message; the dispatcher reports "{path} {message}" of a problem.
[[nodiscard]] Checked validateBotRun(json::value message);

//! Validates one event as the bot runner wrote it (without `t` and `runId`).
[[nodiscard]] Checked validateBotEvent(json::value event);

}  // namespace velkarin::protocol

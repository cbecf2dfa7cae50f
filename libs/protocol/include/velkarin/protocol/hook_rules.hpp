#pragma once
// The hook rule model: the rules that run around an agent's tool calls, as the panel sends them
// with a turn (`hooks` of the turn body) and as rule files in an agent's folder must satisfy.
#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! A rule condition (no other members): `field`, `operator`, `pattern` (1 to 300 characters; for
//! "regex_match" it must pass validateSafeRegex, whose reason becomes the problem of `pattern`).
Schema hookConditionSchema();

//! A rule (no other members): `id`, `name` and `message` (trimmed), `description`, `enabled`
//! (default true), `event`, `action` (default "warn"), `minProfile` (default "standard"),
//! 1 to 10 `conditions`.
Schema hookRuleSchema();

//! A rule as the panel sends it: hookRuleSchema plus optional `source` and `updatedAt`.
Schema panelHookRuleSchema();

//! The hook settings of a turn (no other members): `profile` (default "standard"), `dryRun`
//! (default false), `enabledPacks` (at most 10), `rules` (at most 120 panel rules).
Schema hookSettingsSchema();

}  // namespace velkarin::protocol

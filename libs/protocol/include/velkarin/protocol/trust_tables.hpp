#pragma once
// The pattern tables behind the local trust gate: protected configuration paths, protected
// linter and tool configurations, floor commands, system shortcut keys, payment/sending/deletion
// words, and the flags that agents must never read in a refusal.
//
// Every pattern is compiled once, at program start; do not use these tables from the initializer
// of another global. `\b`, `\w` and `\s` are over ASCII characters; caseless tables fold Unicode
// letters too ("ÖDE" matches "öde").
#include <optional>
#include <string_view>
#include <vector>

#include "velkarin/common/regex.hpp"

namespace velkarin::protocol {

//! One row: the pattern and the reason shown to the user when it matches.
struct TrustPattern {
    common::Regex regex;
    std::string_view reason;
};

using TrustTable = std::vector<TrustPattern>;

//! Agent, editor, CI, hook and key files, and this system's own approval and trust sources.
//! Matched against a normalized path (slashes only).
extern const TrustTable PROTECTED_CONFIG_PATHS;

//! Existing linter, formatter, compiler and test-runner settings of a repository.
extern const TrustTable PROTECTED_LINTER_CONFIG_PATHS;

//! Commands that hit the hard floor, tried in order.
extern const TrustTable FLOOR_PATTERNS;

//! A whole desktop key text that is a system shortcut (closing, quitting, running).
extern const common::Regex SYSTEM_SHORTCUT_KEYS;

//! Payment, sending and deletion words on a button.
extern const common::Regex PAY_OR_SEND;

//! Flags and environment assignments that switch a safeguard off.
extern const common::Regex RESTRICTED_FLAGS;

//! The reason of the first row of `table` that matches `subject`, or nothing.
[[nodiscard]] std::optional<std::string_view> firstReason(const TrustTable& table, std::string_view subject);

}  // namespace velkarin::protocol

#pragma once
// The safety check for regular expressions that come from outside (hook rule conditions with the
// operator "regex_match"). Tested in this order, the first failure being the reason:
//   1. empty or blank;
//   2. longer than MAX_REGEX_LENGTH characters;
//   3. a back-reference \1 to \9;
//   4. a shape that risks exponential backtracking: a quantified group holding a quantifier, a
//      group with an alternation quantified by +, * or a count, a quantified character token
//      (class escape, bracket class or .) quantified again, or two quantifiers in a row;
//   5. not compilable as a case-insensitive pattern.
// Passing the check does not make matching free: untrusted patterns are still matched with the
// bounded regex options.
#include <cstddef>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::protocol {

inline constexpr size_t MAX_REGEX_LENGTH = 300;

//! Ok, or the reason the pattern is refused (a text shown to the panel user).
[[nodiscard]] common::Status validateSafeRegex(std::string_view pattern);

}  // namespace velkarin::protocol

#pragma once
// The rules the node brings itself: built-in rules that always apply, rule packs for a domain that
// a turn can switch on, the directive pattern for comments that silence checkers, and the files a
// hook program never lets an agent edit. Also the effective rules of a turn's hook settings.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hook_rule.hpp"

namespace velkarin::node_core {

//! `BUILTIN_HOOK_RULES`: removing the root, home or parent folders recursively, skipping git hooks
//! with --no-verify, writing API keys into files, and (strict) a left-over console.log. Source
//! "builtin", all enabled.
[[nodiscard]] const std::vector<HookRule>& builtinHookRules();

struct HookRulePack {
    std::string_view id;
    std::string_view title;
    std::string_view description;
    std::vector<std::string_view> agents;  //!< the office agents the pack is meant for
    std::vector<HookRule> rules;           //!< built-in rules (source "builtin")
};

//! `DOMAIN_RULE_PACK_IDS`, in pack order.
inline constexpr std::array<std::string_view, 3> DOMAIN_RULE_PACK_IDS{"postgres-rls", "nextjs-perf",
                                                                      "security-review"};

//! `DOMAIN_HOOK_RULE_PACKS`, in the order of DOMAIN_RULE_PACK_IDS.
[[nodiscard]] const std::vector<HookRulePack>& domainHookRulePacks();

//! Copies of the rules of the named packs, taking the packs in the order named; a later rule with
//! an id already taken replaces the earlier one in its place. Unknown pack ids are ignored.
[[nodiscard]] std::vector<HookRule> getDomainHookRules(std::span<const std::string> packIds);

//! The rules of a turn's hook settings: the built-in rules, then the rules of the enabled packs,
//! then the panel's rules, a later rule replacing an earlier one of the same id in its place.
[[nodiscard]] std::vector<HookRule> effectiveNodeHookRules(const HookSettings& hooks);

//! `SUPPRESSION_DIRECTIVE_SOURCE`: comments that silence type checkers, linters and coverage tools
//! (@ts-ignore, eslint-disable, # noqa, #[allow(, ...). Matched ignoring case.
inline constexpr std::string_view SUPPRESSION_DIRECTIVE_SOURCE =
    R"(@ts-(?:ignore|expect-error|nocheck)|eslint-disable(?:-next-line|-line)?|biome-ignore|)"
    R"(istanbul ignore|v8 ignore|#\s*noqa|#\s*type: ignore|#\s*pylint: disable=|#\s*pragma: no cover|)"
    R"(//\s*nolint|#\s*!?\[\s*allow\()";

//! `EMBEDDED_PROTECTED_BASENAMES`: file names (lower case) a hook program never lets a file tool
//! edit; every name beginning with ".env." is protected as well.
inline constexpr std::array<std::string_view, 24> EMBEDDED_PROTECTED_BASENAMES{".env",
                                                                               ".env.local",
                                                                               ".env.production",
                                                                               ".env.development",
                                                                               ".npmrc",
                                                                               ".netrc",
                                                                               "tsconfig.json",
                                                                               "biome.json",
                                                                               "biome.jsonc",
                                                                               ".eslintrc",
                                                                               ".eslintrc.js",
                                                                               ".eslintrc.cjs",
                                                                               ".eslintrc.json",
                                                                               ".eslintrc.yml",
                                                                               ".eslintrc.yaml",
                                                                               "eslint.config.js",
                                                                               "eslint.config.mjs",
                                                                               "eslint.config.cjs",
                                                                               "eslint.config.ts",
                                                                               ".prettierrc",
                                                                               ".prettierrc.json",
                                                                               ".stylelintrc",
                                                                               "ruff.toml",
                                                                               ".flake8"};

//! `EMBEDDED_PROTECTED_SEGMENTS`: path pieces (lower case, "/" separators) a file tool may not edit.
inline constexpr std::array<std::string_view, 4> EMBEDDED_PROTECTED_SEGMENTS{"/.ssh/", "/.aws/",
                                                                             "/.git/hooks/", "/.git/config"};

}  // namespace velkarin::node_core

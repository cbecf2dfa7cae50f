/*
 * Decides which hook rules fire for one event. rulesFor builds the rule list from the base rules
 * and the working folder's rule files. evaluateNodeHooks filters that list by enablement, event
 * and profile, and tests each condition through evalCond. evalCond sends regular expressions
 * through the safe-regex check and then testNodeRegexSandboxed. Matches, warnings and condition
 * errors collect in one NodeHookResult, whose blocked flag is settled only after every rule is
 * seen.
 */
#include "hook_evaluate.hpp"

#include <algorithm>

#include "hook_builtins.hpp"
#include "hook_texts.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/safe_regex.hpp"

namespace velkarin::node_core {

namespace {

struct ConditionOutcome {
    bool matched = false;
    std::optional<std::string> error;
};

// Only RegexMatch leaves the switch, so the safe-regex check and the bounded match run for regular
// expressions alone. A pattern the check rejects gives no match, with the check's message as the
// error.
ConditionOutcome evalCond(const HookCondition& c, const HookFields& fields) {
    const std::string_view value = fieldText(fields, c.field);
    switch (c.op) {
        case HookOperator::Contains:
            return {value.find(c.pattern) != std::string_view::npos, std::nullopt};
        case HookOperator::NotContains:
            return {value.find(c.pattern) == std::string_view::npos, std::nullopt};
        case HookOperator::StartsWith:
            return {value.starts_with(c.pattern), std::nullopt};
        case HookOperator::EndsWith:
            return {value.ends_with(c.pattern), std::nullopt};
        case HookOperator::RegexMatch:
            break;
    }
    if (auto safe = protocol::validateSafeRegex(c.pattern); !safe) return {false, safe.message()};
    auto r = testNodeRegexSandboxed(c.pattern, value);
    return {r.matched, std::move(r.error)};
}

// The base rules with the folder's rule files joined, a file rule replacing a base rule in place.
std::vector<HookRule> rulesFor(const NodeHookOptions& o) {
    // This is a copy, so replacing or appending file rules never changes the caller's rules or the
    // built-in set.
    std::vector<HookRule> rules = o.rules ? *o.rules : builtinHookRules();
    if (!o.cwd) return rules;
    NodeFileRuleLoader& loader = o.loader ? *o.loader : sharedFileRuleLoader();
    // A file rule whose id is already present takes that rule's place and keeps its position;
    // otherwise it is appended. When two file rules share an id, the later one wins, because the
    // first was appended before the second is looked up.
    for (auto& fileRule : loader.load(*o.cwd)) {
        auto it =
            std::find_if(rules.begin(), rules.end(), [&](const HookRule& r) { return r.id == fileRule.id; });
        if (it == rules.end()) {
            rules.push_back(std::move(fileRule));
        } else {
            *it = std::move(fileRule);
        }
    }
    return rules;
}

}  // namespace

RegexTestResult testNodeRegexSandboxed(std::string_view pattern, std::string_view input) {
    auto re = common::Regex::compile(pattern, {.caseless = true, .bounded = true});
    if (!re) return {.error = texts::regexFailed(re.message())};
    auto found = re->find(common::cutToCodePoints(input, MAX_INPUT_CHARS));
    // A failed find means the bounded match ran out of work and is reported as a time-out. A
    // successful find holding no match is a plain miss.
    if (!found) return {.timedOut = true, .error = std::string(texts::kRegexTimedOut)};
    return {.matched = found->has_value(), .timedOut = false, .error = std::nullopt};
}

NodeHookResult evaluateNodeHooks(const NodeHookInput& input, const NodeHookOptions& options) {
    NodeHookResult result;
    result.dryRun = options.dryRun;
    result.profile = options.profile;
    for (const auto& rule : rulesFor(options)) {
        // A rule without conditions is skipped, so it can never match.
        if (!rule.enabled || rule.event != input.event || !ruleAppliesUnder(rule, options.profile) ||
            rule.conditions.empty()) {
            continue;
        }
        bool matched = true;
        for (const auto& c : rule.conditions) {
            auto outcome = evalCond(c, input.fields);
            if (outcome.error) result.errors.push_back(rule.id + ": " + *outcome.error);
            // An error fails the rule even when the outcome says matched, and no later condition
            // of that rule is tested.
            if (!outcome.matched || outcome.error) {
                matched = false;
                break;
            }
        }
        if (!matched) continue;
        result.matches.push_back(
            {rule.id, rule.name, rule.action, rule.message, rule.source.value_or(HookSource::File)});
        if (rule.action == HookAction::Block) {
            result.wouldBlock = true;
        } else {
            result.warnings.push_back(rule.name + ": " + rule.message);
        }
    }
    // A dry run records matches and warnings the same way; only blocked differs.
    result.blocked = result.wouldBlock && !options.dryRun;
    return result;
}

}  // namespace velkarin::node_core

#pragma once
// The node's own evaluation of hook rules: one event against a set of rules plus the rule files of a
// working folder (evaluateNodeHooks), and the whole check around one local tool call of the API
// agent harness (evaluateCliHook).
//
// Conditions here compare texts exactly for contains/not_contains/starts_with/ends_with, and match
// regular expressions ignoring case against the first 65536 characters of the value. Patterns come
// from outside, so each must pass the safe-regex check and is matched in PCRE2's bounded mode: the
// match is cut off after a fixed amount of backtracking work (common::Regex::kBoundedMatchLimit
// steps) and the cut-off counts as a time-out. That work bound stands in for a wall-clock limit: it
// is deterministic and stops a runaway match inside the matcher instead of after it. Measured on
// the development machine (bench/hook_regex_bound), the slowest safe patterns we could build take
// 2.5 to 3.5 ms against 64 Ki characters before they match, fail or are cut off, well under the
// 25 ms a rule may take.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hook_rule.hpp"
#include "hookify_files.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

//! Longest part of a value a regular expression sees in the node, in characters (code points).
inline constexpr size_t MAX_INPUT_CHARS = 65536;

struct RegexTestResult {
    bool matched = false;
    bool timedOut = false;             //!< the bounded match ran out of work
    std::optional<std::string> error;  //!< why the test failed (set with timedOut too)
};

//! Tests `pattern` ignoring case against the first MAX_INPUT_CHARS characters of `input` in bounded
//! mode. A pattern that does not compile gives an error; the safe-regex check is the caller's.
[[nodiscard]] RegexTestResult testNodeRegexSandboxed(std::string_view pattern, std::string_view input);

struct NodeHookInput {
    HookEvent event = HookEvent::Tool;
    HookFields fields;
};

struct NodeHookOptions {
    HookProfile profile = HookProfile::Standard;
    bool dryRun = false;
    //! Folder whose rule files join the base rules (a file rule replaces a base rule of its id).
    std::optional<std::filesystem::path> cwd;
    //! The base rules; the built-in rules when null.
    const std::vector<HookRule>* rules = nullptr;
    //! Loader of the rule files; the process's shared loader when null.
    NodeFileRuleLoader* loader = nullptr;
};

struct HookRuleMatch {
    std::string ruleId;
    std::string ruleName;
    HookAction action = HookAction::Warn;
    std::string message;
    HookSource source = HookSource::File;  //!< the rule's source, "file" when it has none
};

struct NodeHookResult {
    bool blocked = false;     //!< wouldBlock and not a dry run
    bool wouldBlock = false;  //!< a blocking rule matched
    bool dryRun = false;
    HookProfile profile = HookProfile::Standard;
    std::vector<HookRuleMatch> matches;
    std::vector<std::string> warnings;  //!< "<rule name>: <message>" of matching warning rules
    std::vector<std::string> errors;    //!< "<rule id>: <error>" of conditions that could not be tested
};

//! Evaluates the rules for one event: each enabled rule of the input's event whose minimum profile
//! applies and that has conditions matches when all its conditions match, in order (the first that
//! fails or errs ends the rule).
[[nodiscard]] NodeHookResult evaluateNodeHooks(const NodeHookInput& input,
                                               const NodeHookOptions& options = {});

struct CliHookCall {
    HookPhase phase = HookPhase::Pre;
    std::string toolName;
    common::json::object rawInput;             //!< the tool's arguments
    std::optional<HookSettings> hooks;         //!< the turn's hook settings; defaults when absent
    std::optional<std::filesystem::path> cwd;  //!< the working folder, whose rule files join
    NodeFileRuleLoader* loader = nullptr;      //!< the process's shared loader when null
};

struct CliHookVerdict {
    bool allow = true;                 //!< no reasons
    std::vector<std::string> reasons;  //!< why the call is blocked (pre phase only)
    std::vector<std::string> warnings;
    std::vector<std::string> dryRunMatches;  //!< ids of blocking rules that matched in a dry run
};

//! The check around one local tool call: protected configuration files in the pre phase, the
//! effective rules of the hook settings plus the working folder's rule files for every event the
//! call raises, and (post phase) suppression directives in written code. Outside the pre phase
//! nothing blocks: reasons become warnings prefixed with "[<phase>] ".
[[nodiscard]] CliHookVerdict evaluateCliHook(const CliHookCall& call);

}  // namespace velkarin::node_core

#pragma once
// Hook rules as the node holds them: the checks that run around an agent's tool calls (warn about or
// block a shell command, a file write, ...), and the hook settings a turn carries.
//
// Rules arrive as JSON (from the panel, from rule files, from hook files) and are checked against
// the rule model of the protocol library before they become a HookRule; code that builds a HookRule
// by hand (the built-in rules) keeps to the same model.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

enum class HookEvent { Bash, File, Prompt, Stop, Tool };
enum class HookAction { Warn, Block };
enum class HookProfile { Minimal, Standard, Strict };
enum class HookOperator { RegexMatch, Contains, NotContains, StartsWith, EndsWith };
enum class HookSource { Db, File, Builtin };
//! The fields a condition can look at; also the index into HookFields.
enum class HookField { Command, FilePath, NewText, OldText, Content, Prompt, Tool, Summary };
inline constexpr size_t HOOK_FIELD_COUNT = 8;

//! The phase of a check around a tool call: before it, after it, or on a CLI notification.
enum class HookPhase { Pre, Post, Notify };

//! The texts of one tool call's fields, indexed by HookField; a missing field is empty.
using HookFields = std::array<std::string, HOOK_FIELD_COUNT>;

struct HookCondition {
    HookField field = HookField::Command;
    HookOperator op = HookOperator::RegexMatch;
    std::string pattern;  //!< 1 to 300 characters; a safe regular expression for RegexMatch
};

struct HookRule {
    std::string id;  //!< 2 to 64 of [a-z0-9_-], starting with a letter or digit
    std::string name;
    std::optional<std::string> description;
    bool enabled = true;
    HookEvent event = HookEvent::Bash;
    HookAction action = HookAction::Warn;
    HookProfile minProfile = HookProfile::Standard;
    std::vector<HookCondition> conditions;  //!< 1 to 10, all must match
    std::string message;
    std::optional<HookSource> source;
    std::optional<std::string> updatedAt;  //!< panel rules only
};

//! The hook settings of a turn (its `hooks`).
struct HookSettings {
    HookProfile profile = HookProfile::Standard;
    bool dryRun = false;  //!< blocking rules only warn
    std::vector<std::string> enabledPacks;
    std::vector<HookRule> rules;  //!< the panel's rules, at most 120
};

//! `HOOK_PROFILE_RANK`: minimal 0, standard 1, strict 2. A rule applies under a profile when the
//! rank of its minimum profile is at most the profile's.
[[nodiscard]] int hookProfileRank(HookProfile profile);
[[nodiscard]] bool ruleAppliesUnder(const HookRule& rule, HookProfile profile);

// Names as they appear in JSON and rule files, and their inverses (nothing for an unknown name).
[[nodiscard]] std::string_view hookEventName(HookEvent event);
[[nodiscard]] std::string_view hookActionName(HookAction action);
[[nodiscard]] std::string_view hookProfileName(HookProfile profile);
[[nodiscard]] std::string_view hookOperatorName(HookOperator op);
[[nodiscard]] std::string_view hookSourceName(HookSource source);
[[nodiscard]] std::string_view hookFieldName(HookField field);
[[nodiscard]] std::string_view hookPhaseName(HookPhase phase);
[[nodiscard]] std::optional<HookEvent> parseHookEvent(std::string_view name);
[[nodiscard]] std::optional<HookProfile> parseHookProfile(std::string_view name);
[[nodiscard]] std::optional<HookOperator> parseHookOperator(std::string_view name);
[[nodiscard]] std::optional<HookField> parseHookField(std::string_view name);
[[nodiscard]] std::optional<HookPhase> parseHookPhase(std::string_view name);

//! A rule checked against the rule model (`source` and `updatedAt` allowed when `panelRule`); the
//! error is "<field path>: <problem>".
[[nodiscard]] common::Result<HookRule> hookRuleFromJson(common::json::value value, bool panelRule = true);

//! The rule as JSON, members in model order; absent optionals are left out.
[[nodiscard]] common::json::object hookRuleToJson(const HookRule& rule);

//! Hook settings checked against the model of a turn's `hooks` (defaults filled in).
[[nodiscard]] common::Result<HookSettings> hookSettingsFromJson(common::json::value value);

//! The text of field `field` in `fields`.
inline const std::string& fieldText(const HookFields& fields, HookField field) {
    return fields[static_cast<size_t>(field)];
}

}  // namespace velkarin::node_core

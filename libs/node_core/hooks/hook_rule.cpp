/*
 * Maps hook enums to and from their JSON names and converts rules and hook settings between JSON
 * and structs. Each name table lists its names in enum order, so lookup turns a name into an enum
 * by position, and the name functions index the table by the enum's value. JSON input is validated
 * against the protocol schemas first. ruleFromChecked then reads the accepted object without
 * further checks, and hookRuleToJson writes the same keys back.
 */
#include "hook_rule.hpp"

#include <algorithm>

#include "velkarin/protocol/hook_rules.hpp"

namespace velkarin::node_core {

namespace json = common::json;
using common::fail;

namespace {

// The position of an exact, case-sensitive match becomes the enum value: strict sits at index 2 of
// kProfiles and gives profile value 2. An unknown name gives nothing.
template <typename E, size_t N>
std::optional<E> lookup(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<E>(it - names.begin());
}

// Name tables in enum order.
constexpr std::array<std::string_view, 5> kEvents{"bash", "file", "prompt", "stop", "tool"};
constexpr std::array<std::string_view, 2> kActions{"warn", "block"};
constexpr std::array<std::string_view, 3> kProfiles{"minimal", "standard", "strict"};
constexpr std::array<std::string_view, 5> kOperators{"regex_match", "contains", "not_contains", "starts_with",
                                                     "ends_with"};
constexpr std::array<std::string_view, 3> kSources{"db", "file", "builtin"};
constexpr std::array<std::string_view, HOOK_FIELD_COUNT> kFields{
    "command", "file_path", "new_text", "old_text", "content", "prompt", "tool", "summary"};
constexpr std::array<std::string_view, 3> kPhases{"pre", "post", "notify"};

// Prefixes the failing location when the schema reports one.
std::string problemText(const protocol::Problem& p) {
    return p.path.empty() ? p.message : p.path + ": " + p.message;
}

std::string str(const json::value& v) {
    return std::string(v.get_string());
}

// Converts a rule the model has accepted; every enum name is therefore known.
HookRule ruleFromChecked(const json::object& o) {
    HookRule rule;
    rule.id = str(o.at("id"));
    rule.name = str(o.at("name"));
    if (const auto* d = o.if_contains("description")) rule.description = str(*d);
    rule.enabled = o.at("enabled").as_bool();
    rule.event = *parseHookEvent(o.at("event").as_string());
    // Any action text other than block becomes Warn.
    rule.action = o.at("action").as_string() == "block" ? HookAction::Block : HookAction::Warn;
    rule.minProfile = *parseHookProfile(o.at("minProfile").as_string());
    for (const auto& c : o.at("conditions").as_array()) {
        const auto& co = c.as_object();
        rule.conditions.push_back({*parseHookField(co.at("field").as_string()),
                                   *parseHookOperator(co.at("operator").as_string()), str(co.at("pattern"))});
    }
    rule.message = str(o.at("message"));
    // An unknown source name leaves source empty rather than failing the conversion.
    if (const auto* s = o.if_contains("source")) rule.source = lookup<HookSource>(kSources, s->as_string());
    if (const auto* u = o.if_contains("updatedAt")) rule.updatedAt = str(*u);
    return rule;
}

}  // namespace

// The rank is the enum value, so minimal, standard and strict rank 0, 1 and 2, in kProfiles order.
int hookProfileRank(HookProfile profile) {
    return static_cast<int>(profile);
}

bool ruleAppliesUnder(const HookRule& rule, HookProfile profile) {
    // A rule applies under its minimum profile and every higher one: a standard rule applies under
    // standard and strict but not under minimal.
    return hookProfileRank(rule.minProfile) <= hookProfileRank(profile);
}

std::string_view hookEventName(HookEvent event) {
    return kEvents[static_cast<size_t>(event)];
}
std::string_view hookActionName(HookAction action) {
    return kActions[static_cast<size_t>(action)];
}
std::string_view hookProfileName(HookProfile profile) {
    return kProfiles[static_cast<size_t>(profile)];
}
std::string_view hookOperatorName(HookOperator op) {
    return kOperators[static_cast<size_t>(op)];
}
std::string_view hookSourceName(HookSource source) {
    return kSources[static_cast<size_t>(source)];
}
std::string_view hookFieldName(HookField field) {
    return kFields[static_cast<size_t>(field)];
}
std::string_view hookPhaseName(HookPhase phase) {
    return kPhases[static_cast<size_t>(phase)];
}
std::optional<HookEvent> parseHookEvent(std::string_view name) {
    return lookup<HookEvent>(kEvents, name);
}
std::optional<HookProfile> parseHookProfile(std::string_view name) {
    return lookup<HookProfile>(kProfiles, name);
}
std::optional<HookOperator> parseHookOperator(std::string_view name) {
    return lookup<HookOperator>(kOperators, name);
}
std::optional<HookField> parseHookField(std::string_view name) {
    return lookup<HookField>(kFields, name);
}
std::optional<HookPhase> parseHookPhase(std::string_view name) {
    return lookup<HookPhase>(kPhases, name);
}

common::Result<HookRule> hookRuleFromJson(json::value value, bool panelRule) {
    // Panel rules are checked against their own schema; both paths then share ruleFromChecked.
    const auto& schema = panelRule ? protocol::panelHookRuleSchema() : protocol::hookRuleSchema();
    auto checked = schema.validate(std::move(value));
    // A validation failure returns an error here, so the dereferenced parse results in
    // ruleFromChecked only ever see accepted rules.
    if (!checked) return fail(problemText(checked.problem()));
    return ruleFromChecked(checked.value().as_object());
}

json::object hookRuleToJson(const HookRule& rule) {
    json::object o;
    o["id"] = rule.id;
    o["name"] = rule.name;
    // Optional fields are written only when set, matching the optional keys ruleFromChecked reads
    // back, so a converted rule round-trips.
    if (rule.description) o["description"] = *rule.description;
    o["enabled"] = rule.enabled;
    o["event"] = hookEventName(rule.event);
    o["action"] = hookActionName(rule.action);
    o["minProfile"] = hookProfileName(rule.minProfile);
    json::array conditions;
    for (const auto& c : rule.conditions) {
        conditions.push_back(json::object{
            {"field", hookFieldName(c.field)}, {"operator", hookOperatorName(c.op)}, {"pattern", c.pattern}});
    }
    o["conditions"] = std::move(conditions);
    o["message"] = rule.message;
    if (rule.source) o["source"] = hookSourceName(*rule.source);
    if (rule.updatedAt) o["updatedAt"] = *rule.updatedAt;
    return o;
}

common::Result<HookSettings> hookSettingsFromJson(json::value value) {
    auto checked = protocol::hookSettingsSchema().validate(std::move(value));
    if (!checked) return fail(problemText(checked.problem()));
    const auto& o = checked.value().as_object();
    HookSettings settings;
    settings.profile = *parseHookProfile(o.at("profile").as_string());
    settings.dryRun = o.at("dryRun").as_bool();
    if (const auto* packs = o.if_contains("enabledPacks")) {
        for (const auto& p : packs->as_array()) settings.enabledPacks.push_back(str(p));
    }
    // Each settings rule is converted as already checked, relying on the settings schema having
    // accepted the whole object. Without enabledPacks or rules, those lists stay empty.
    if (const auto* rules = o.if_contains("rules")) {
        for (const auto& r : rules->as_array()) settings.rules.push_back(ruleFromChecked(r.as_object()));
    }
    return settings;
}

}  // namespace velkarin::node_core

/*
 * Defines schemas for hook rules and for the settings that hold them. A rule carries one to ten
 * conditions. Each condition is a union on "operator" whose members name the field to test and
 * give a pattern, and only regex_match patterns must pass validateSafeRegex. panelHookRuleSchema
 * adds the panel's source and updatedAt members to a rule, and hookSettingsSchema accepts up to
 * 120 such rules. Each public schema is built on its first call and kept in a static.
 */
#include "velkarin/protocol/hook_rules.hpp"

#include "velkarin/protocol/safe_regex.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

Schema profileForm() {
    return oneOf({"minimal", "standard", "strict"});
}

// With safeRegex set, the pattern must also pass validateSafeRegex, and that function's message
// becomes the validation error.
Schema conditionMembers(bool safeRegex) {
    Schema pattern = text().min(1).max(300);
    if (safeRegex) {
        pattern = pattern.refine([](json::value& v) -> std::optional<std::string> {
            if (auto s = validateSafeRegex(v.get_string()); !s) return s.message();
            return std::nullopt;
        });
    }
    return object({
                      {"field", oneOf({"command", "file_path", "new_text", "old_text", "content", "prompt",
                                       "tool", "summary"})},
                      {"pattern", pattern},
                  })
        .strict();
}

}  // namespace

Schema hookConditionSchema() {
    // The operator selects whether the pattern is a regular expression that must be safe.
    static const Schema schema = unionOn("operator", {
                                                         {"regex_match", conditionMembers(true)},
                                                         {"contains", conditionMembers(false)},
                                                         {"not_contains", conditionMembers(false)},
                                                         {"starts_with", conditionMembers(false)},
                                                         {"ends_with", conditionMembers(false)},
                                                     });
    return schema;
}

// An id starts with a lowercase letter or digit and is 2 to 64 characters long. Name and message
// are trimmed before their lengths are checked. Left out, enabled becomes true, action becomes
// "warn" and minProfile becomes "standard".
Schema hookRuleSchema() {
    static const Schema schema =
        object({
                   {"id", text().pattern("[a-z0-9][a-z0-9_-]{1,63}", std::string(texts::kHookRuleId))},
                   {"name", text().trim().min(2).max(120)},
                   {"description", text().trim().max(400).optional()},
                   {"enabled", boolean().withDefault(true)},
                   {"event", oneOf({"bash", "file", "prompt", "stop", "tool"})},
                   {"action", oneOf({"warn", "block"}).withDefault("warn")},
                   {"minProfile", profileForm().withDefault("standard")},
                   {"conditions", arrayOf(hookConditionSchema()).min(1).max(10)},
                   {"message", text().trim().min(3).max(600)},
               })
            .strict();
    return schema;
}

// Uses the full rule schema and adds two optional members that only the panel's copy of a rule
// carries.
Schema panelHookRuleSchema() {
    static const Schema schema = hookRuleSchema().extend({
        {"source", oneOf({"db", "file", "builtin"}).optional()},
        {"updatedAt", text().max(64).optional()},
    });
    return schema;
}

// Left out, profile becomes "standard" and dryRun becomes false. Packs and rules are optional
// lists, capped at 10 and 120 entries.
Schema hookSettingsSchema() {
    static const Schema schema =
        object({
                   {"profile", profileForm().withDefault("standard")},
                   {"dryRun", boolean().withDefault(false)},
                   {"enabledPacks",
                    arrayOf(oneOf({"postgres-rls", "nextjs-perf", "security-review"})).max(10).optional()},
                   {"rules", arrayOf(panelHookRuleSchema()).max(120).optional()},
               })
            .strict();
    return schema;
}

}  // namespace velkarin::protocol

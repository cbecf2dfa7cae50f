#include "hook_builders.hpp"

#include <algorithm>

#include "hook_builtins.hpp"
#include "velkarin/protocol/safe_regex.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// CLIs stop a hook that runs longer than this, in seconds.
constexpr int kHookTimeoutSec = 5;

bool embeddable(const HookRule& rule, HookProfile profile) {
    if (!rule.enabled || !ruleAppliesUnder(rule, profile)) return false;
    return std::all_of(rule.conditions.begin(), rule.conditions.end(), [](const HookCondition& c) {
        return c.op != HookOperator::RegexMatch || protocol::validateSafeRegex(c.pattern).ok();
    });
}

json::object embeddedRule(const HookRule& rule) {
    json::array conditions;
    for (const auto& c : rule.conditions) {
        conditions.push_back(json::object{
            {"field", hookFieldName(c.field)}, {"operator", hookOperatorName(c.op)}, {"pattern", c.pattern}});
    }
    return json::object{{"id", rule.id},
                        {"name", rule.name},
                        {"event", hookEventName(rule.event)},
                        {"action", hookActionName(rule.action)},
                        {"conditions", std::move(conditions)},
                        {"message", rule.message}};
}

template <typename List>
json::array textArray(const List& list) {
    json::array out;
    for (std::string_view s : list) out.emplace_back(s);
    return out;
}

std::string quoted(std::string_view s, char quote, std::string_view escaped) {
    std::string out(1, quote);
    for (char c : s) {
        if (escaped.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    out += quote;
    return out;
}

std::string singleQuoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += R"('\'')";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

json::array toolHookList(std::string_view command) {
    return json::array{json::object{
        {"matcher", ".*"},
        {"hooks",
         json::array{json::object{{"type", "command"}, {"command", command}, {"timeout", kHookTimeoutSec}}}},
    }};
}

}  // namespace

std::string buildCliHookScript(const HookSettings& hooks, HookPhase defaultPhase) {
    json::array rules;
    for (const auto& rule : effectiveNodeHookRules(hooks)) {
        if (embeddable(rule, hooks.profile)) rules.push_back(embeddedRule(rule));
    }
    const json::object config{
        {"velkarinHook", HOOKIFY_HOOK_KIND},
        {"defaultPhase", hookPhaseName(defaultPhase)},
        {"dryRun", hooks.dryRun},
        {"rules", std::move(rules)},
        {"suppressionSrc", SUPPRESSION_DIRECTIVE_SOURCE},
        {"protectedBasenames", textArray(EMBEDDED_PROTECTED_BASENAMES)},
        {"protectedSegments", textArray(EMBEDDED_PROTECTED_SEGMENTS)},
    };
    return json::serialize(config) + "\n";
}

std::string buildDenyHookFile() {
    return json::serialize(json::object{{"velkarinHook", DENY_HOOK_KIND}}) + "\n";
}

std::string formatHookCommand(const fs::path& execPath, const fs::path& hookFile, HookPlatform platform) {
    if (platform == HookPlatform::Windows) {
        return quoted(execPath.native(), '"', "\"") + " " + quoted(hookFile.native(), '"', "\"");
    }
    return singleQuoted(execPath.native()) + " " + singleQuoted(hookFile.native());
}

std::string formatAgyHookCommand(const fs::path& execPath, const fs::path& hookFile) {
    constexpr std::string_view special = "\"\\$`";
    return quoted(execPath.native(), '"', special) + " " + quoted(hookFile.native(), '"', special);
}

json::object buildClaudeHookSettings(std::string_view preCommand, std::string_view postCommand) {
    return json::object{{"hooks", buildAgyHookifyEntries(preCommand, postCommand)}};
}

json::object buildAgyHookifyEntries(std::string_view preCommand, std::string_view postCommand) {
    return json::object{{"PreToolUse", toolHookList(preCommand)}, {"PostToolUse", toolHookList(postCommand)}};
}

std::string buildCodexNotifyConfig(const fs::path& execPath, const fs::path& hookFile) {
    return "notify=" + json::serialize(json::array{execPath.native(), hookFile.native()});
}

common::Result<fs::path> runningExecutablePath() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return common::fail("/proc/self/exe: " + ec.message());
    return self;
}

}  // namespace velkarin::node_core

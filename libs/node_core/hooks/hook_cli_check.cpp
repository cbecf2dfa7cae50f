// The check around one local tool call of the API agent harness.
#include <algorithm>

#include "hook_builtins.hpp"
#include "hook_evaluate.hpp"
#include "hook_fields.hpp"
#include "hook_texts.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/protocol/trust_paths.hpp"

namespace velkarin::node_core {

namespace {

// Distinct suppression directives reported in one warning.
constexpr size_t kMaxSuppressionMatches = 5;

void addOnce(std::vector<std::string>& list, std::string text) {
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

const common::Regex& suppressionDirectives() {
    static const auto re =
        common::Regex::trusted(SUPPRESSION_DIRECTIVE_SOURCE, {.caseless = true, .multiline = true});
    return re;
}

// Up to kMaxSuppressionMatches distinct directives in `text`, trimmed, joined with ", ".
std::string suppressionMatches(std::string_view text) {
    // The whole text: only regex_match conditions are cut.
    const std::string_view subject = text;
    std::vector<std::string> found;
    for (size_t from = 0; found.size() < kMaxSuppressionMatches;) {
        auto m = suppressionDirectives().find(subject, from);
        if (!m || !m->has_value()) break;
        const auto [begin, end] = **m;
        std::string_view hit = subject.substr(begin, end - begin);
        while (!hit.empty() && (hit.front() == ' ' || hit.front() == '\t')) hit.remove_prefix(1);
        while (!hit.empty() && (hit.back() == ' ' || hit.back() == '\t')) hit.remove_suffix(1);
        addOnce(found, std::string(hit));
        from = end > begin ? end : end + 1;
    }
    std::string joined;
    for (const auto& f : found) joined += (joined.empty() ? "" : ", ") + f;
    return joined;
}

}  // namespace

CliHookVerdict evaluateCliHook(const CliHookCall& call) {
    const HookSettings hooks = call.hooks.value_or(HookSettings{});
    const HookFields fields = extractHookFields(call.rawInput, call.toolName);
    const std::string& filePath = fieldText(fields, HookField::FilePath);
    const std::vector<HookEvent> events = candidateHookEvents(call.phase, fields);
    const std::vector<HookRule> rules = effectiveNodeHookRules(hooks);

    const bool fileEvent = std::find(events.begin(), events.end(), HookEvent::File) != events.end();

    CliHookVerdict verdict;
    if (call.phase == HookPhase::Pre && fileEvent && !filePath.empty()) {
        auto reason = protocol::protectedConfigReason(filePath);
        if (!reason) reason = protocol::protectedLinterConfigReason(filePath);
        if (reason) verdict.reasons.push_back(texts::protectedConfigBlocked(*reason, filePath));
    }
    for (const HookEvent event : events) {
        const NodeHookResult r = evaluateNodeHooks({event, fields}, {.profile = hooks.profile,
                                                                     .dryRun = hooks.dryRun,
                                                                     .cwd = call.cwd,
                                                                     .rules = &rules,
                                                                     .loader = call.loader});
        for (const auto& w : r.warnings) addOnce(verdict.warnings, w);
        for (const auto& m : r.matches) {
            if (m.action != HookAction::Block) continue;
            if (hooks.dryRun) {
                addOnce(verdict.warnings, std::string(texts::kDryRunPrefix) + m.ruleName + ": " + m.message);
                addOnce(verdict.dryRunMatches, m.ruleId);
            } else {
                addOnce(verdict.reasons, "[" + m.ruleId + "] " + m.message);
            }
        }
    }
    if (call.phase == HookPhase::Post && fileEvent) {
        const std::string& written = fieldText(fields, HookField::NewText).empty()
                                         ? fieldText(fields, HookField::Content)
                                         : fieldText(fields, HookField::NewText);
        if (const std::string matches = suppressionMatches(written); !matches.empty()) {
            addOnce(verdict.warnings, texts::suppressionInNodeCheck(matches));
        }
    }
    if (call.phase != HookPhase::Pre) {
        const std::string prefix = "[" + std::string(hookPhaseName(call.phase)) + "] ";
        for (auto& reason : verdict.reasons) addOnce(verdict.warnings, prefix + reason);
        verdict.reasons.clear();
    }
    verdict.allow = verdict.reasons.empty();
    return verdict;
}

}  // namespace velkarin::node_core

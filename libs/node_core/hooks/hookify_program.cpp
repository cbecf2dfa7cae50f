// The "hookify" hook program: one tool call checked against the rules embedded in its hook file.
// Work is kept to what the call needs: only rules of the events the call raises are looked at, a
// rule stops at its first failing condition, and a pattern is compiled when a condition first needs
// it (once per distinct pattern).
#include <algorithm>
#include <array>
#include <cctype>
#include <ostream>
#include <unordered_map>

#include "hook_fields.hpp"
#include "hook_program.hpp"
#include "hook_program_parts.hpp"
#include "hook_texts.hpp"
#include "velkarin/common/regex.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core::detail {

namespace json = common::json;
using common::fail;

namespace {

// Distinct suppression directives named in the warning.
constexpr size_t kMaxSuppressionMatches = 4;
// The tool name of a codex notification, which names no tool.
constexpr std::string_view kCodexNotifyTool = "codex-notify";

// Its string views point into the hook file's JSON, so they stay valid only while that object
// lives. The conditions hold their own copies.
struct EmbeddedRule {
    std::string_view id;
    std::string_view name;
    HookEvent event = HookEvent::Tool;
    bool block = false;
    std::vector<HookCondition> conditions;
    std::string_view message;
};

// Built once per call by configOf; every member must be present, and the views again point into
// the configuration JSON.
struct Config {
    HookPhase defaultPhase = HookPhase::Pre;
    bool dryRun = false;
    std::vector<EmbeddedRule> rules;
    std::string_view suppressionSrc;
    std::vector<std::string_view> protectedBasenames;
    std::vector<std::string_view> protectedSegments;
};

// Gives nothing for an absent member or one that is not a string.
std::optional<std::string_view> textOf(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string_view(v->get_string());
}

// A single element that is not a string rejects the whole list.
std::optional<std::vector<std::string_view>> textsOf(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string_view> out;
    for (const auto& item : v->get_array()) {
        if (!item.is_string()) return std::nullopt;
        out.emplace_back(item.get_string());
    }
    return out;
}

std::optional<HookCondition> conditionOf(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const auto field = textOf(v.get_object(), "field");
    const auto op = textOf(v.get_object(), "operator");
    const auto pattern = textOf(v.get_object(), "pattern");
    if (!field || !op || !pattern) return std::nullopt;
    const auto f = parseHookField(*field);
    const auto o = parseHookOperator(*op);
    if (!f || !o) return std::nullopt;
    return HookCondition{*f, *o, std::string(*pattern)};
}

// Every one of id, name, event, action, message and conditions is required, and action must be
// exactly "block" or "warn". An empty conditions array is accepted; such a rule matches every call
// of its event, because std::all_of over no conditions is true.
std::optional<EmbeddedRule> ruleOf(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    const auto id = textOf(o, "id");
    const auto name = textOf(o, "name");
    const auto event = textOf(o, "event");
    const auto action = textOf(o, "action");
    const auto message = textOf(o, "message");
    const auto* conditions = o.if_contains("conditions");
    if (!id || !name || !event || !action || !message || !conditions || !conditions->is_array()) {
        return std::nullopt;
    }
    const auto ev = parseHookEvent(*event);
    if (!ev || (*action != "block" && *action != "warn")) return std::nullopt;
    EmbeddedRule rule{*id, *name, *ev, *action == "block", {}, *message};
    for (const auto& c : conditions->get_array()) {
        auto condition = conditionOf(c);
        // One bad condition rejects the rule, and configOf then fails the whole hook file.
        if (!condition) return std::nullopt;
        rule.conditions.push_back(std::move(*condition));
    }
    return rule;
}

// Members are checked in a fixed order, and the first bad one names the error. Any invalid rule is
// reported as "rules".
common::Result<Config> configOf(const json::object& o) {
    Config config;
    const auto phase = textOf(o, "defaultPhase");
    if (!phase || !parseHookPhase(*phase)) return fail(texts::hookFileBadMember("defaultPhase"));
    config.defaultPhase = *parseHookPhase(*phase);
    const auto* dryRun = o.if_contains("dryRun");
    if (!dryRun || !dryRun->is_bool()) return fail(texts::hookFileBadMember("dryRun"));
    config.dryRun = dryRun->get_bool();
    const auto* rules = o.if_contains("rules");
    if (!rules || !rules->is_array()) return fail(texts::hookFileBadMember("rules"));
    for (const auto& r : rules->get_array()) {
        auto rule = ruleOf(r);
        if (!rule) return fail(texts::hookFileBadMember("rules"));
        config.rules.push_back(std::move(*rule));
    }
    const auto suppression = textOf(o, "suppressionSrc");
    if (!suppression) return fail(texts::hookFileBadMember("suppressionSrc"));
    config.suppressionSrc = *suppression;
    auto basenames = textsOf(o, "protectedBasenames");
    if (!basenames) return fail(texts::hookFileBadMember("protectedBasenames"));
    config.protectedBasenames = std::move(*basenames);
    auto segments = textsOf(o, "protectedSegments");
    if (!segments) return fail(texts::hookFileBadMember("protectedSegments"));
    config.protectedSegments = std::move(*segments);
    return config;
}

// The payload: the JSON of a command-line argument or of standard input; an empty object for
// blank or unreadable text and for JSON that is no object.
json::object payloadOf(std::string_view text, json::storage_ptr arena) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    // The payload's allocations come from the caller's arena and are freed together when
    // runHookifyProgram returns.
    if (text.empty()) return json::object(arena);
    boost::system::error_code ec;
    json::value v = json::parse(text, ec, arena);
    if (ec || !v.is_object()) return json::object(arena);
    return std::move(v.get_object());
}

// Takes the first of the three keys that holds an object. Otherwise it falls back to the payload
// itself, for payloads that put the tool's fields at the top level. The result refers into the
// payload.
const json::object& rawInputOf(const json::object& payload) {
    for (std::string_view key : {"tool_input", "arguments", "input"}) {
        const auto* v = payload.if_contains(key);
        if (v && v->is_object()) return v->get_object();
    }
    return payload;
}

// Empty names are skipped. A notification without a name gets kCodexNotifyTool, and any other
// phase gets an empty name.
std::string toolNameOf(const json::object& payload, HookPhase phase) {
    for (std::string_view key : {"tool_name", "toolName", "name"}) {
        if (auto name = textOf(payload, key); name && !name->empty()) return std::string(*name);
    }
    return phase == HookPhase::Notify ? std::string(kCodexNotifyTool) : std::string();
}

// Backslashes become "/" so that Windows-style paths split the same way, and ASCII letters are
// lowercased. Configured names and segments are compared as written, so only lowercase entries can
// match.
std::string lowerPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The protected name or segment that `path` touches, if any. A relative path is read as if it began
// with "/", so that ".git/config" is caught like "/repo/.git/config".
std::optional<std::string> protectedHit(const Config& config, std::string_view path) {
    std::string lower = lowerPath(path);
    // When there is no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
    // base. For example "C:\Repo\.ENV.local" becomes "c:/repo/.env.local", whose base ".env.local"
    // is caught by the ".env." prefix.
    const std::string base = lower.substr(lower.rfind('/') + 1);
    const bool listed = std::find(config.protectedBasenames.begin(), config.protectedBasenames.end(), base) !=
                        config.protectedBasenames.end();
    if (listed || base.starts_with(".env.")) return base;
    if (!lower.starts_with('/')) lower.insert(lower.begin(), '/');
    for (std::string_view seg : config.protectedSegments) {
        // A plain substring test, so a segment "/.git/" matches "/repo/.git/config".
        if (lower.find(seg) != std::string::npos) return std::string(seg);
        // A segment ending in "/" also catches a path that ends at the folder itself: "/repo/.git"
        // ends with "/.git". The segment, not the base, is reported.
        if (seg.ends_with('/') && lower.ends_with(seg.substr(0, seg.size() - 1))) return std::string(seg);
    }
    return std::nullopt;
}

// Holds the per-call caches of one hook run: compiled patterns by text and cut subjects by field.
class Matcher {
  public:
    bool matches(const HookCondition& c, const HookFields& fields) {
        const std::string_view value = fieldText(fields, c.field);
        // An empty field satisfies only NotContains. Every other operator fails on it, including a
        // regex that could match empty text.
        if (value.empty()) return c.op == HookOperator::NotContains;
        switch (c.op) {
            case HookOperator::Contains:
                // The literal operators are case-sensitive and test the whole uncut value; only
                // regex_match sees the cut subject.
                return value.find(c.pattern) != std::string_view::npos;
            case HookOperator::NotContains:
                return value.find(c.pattern) == std::string_view::npos;
            case HookOperator::StartsWith:
                return value.starts_with(c.pattern);
            case HookOperator::EndsWith:
                return value.ends_with(c.pattern);
            case HookOperator::RegexMatch:
                break;
        }
        const auto& re = compiled(c.pattern);
        // A pattern that does not compile makes its condition false.
        return re && re->test(subject(c.field, value));
    }

  private:
    // The part of a field the expressions see, cut once per field.
    std::string_view subject(HookField field, std::string_view value) {
        auto& cut = subjects_[static_cast<size_t>(field)];
        // Cut with common::cutToCodePoints to HOOK_PROGRAM_MAX_INPUT_CHARS.
        if (!cut) cut = common::cutToCodePoints(value, HOOK_PROGRAM_MAX_INPUT_CHARS);
        return *cut;
    }

    const std::optional<common::Regex>& compiled(const std::string& pattern) {
        auto it = cache_.find(pattern);
        if (it == cache_.end()) {
            auto re = common::Regex::compile(pattern, {.multiline = true, .bounded = true});
            // A failed compilation is cached as nothing, so a bad pattern is compiled only once.
            it = cache_.emplace(pattern, re ? std::optional(std::move(re).value()) : std::nullopt).first;
        }
        return it->second;
    }

    // The keys view the pattern strings inside config.rules, which stay in place while the Matcher
    // lives.
    std::unordered_map<std::string_view, std::optional<common::Regex>> cache_;
    std::array<std::optional<std::string_view>, HOOK_FIELD_COUNT> subjects_;
};

std::string suppressionWarning(std::string_view source, std::string_view text) {
    // Compiled caseless on each call. An expression that does not compile gives no warning.
    auto re = common::Regex::compile(source, {.caseless = true, .multiline = true, .bounded = true});
    if (!re) return {};
    // The whole text: only regex_match conditions are cut.
    const std::string_view subject = text;
    std::vector<std::string_view> found;
    // Collects up to kMaxSuppressionMatches distinct match texts, in order of first appearance.
    for (size_t from = 0; found.size() < kMaxSuppressionMatches;) {
        auto m = re->find(subject, from);
        if (!m || !m->has_value()) break;
        const auto [begin, end] = **m;
        const std::string_view hit = subject.substr(begin, end - begin);
        if (std::find(found.begin(), found.end(), hit) == found.end()) found.push_back(hit);
        // An empty match moves the search on by one, so the loop cannot stay at the same position.
        from = end > begin ? end : end + 1;
    }
    if (found.empty()) return {};
    std::string joined;
    for (auto f : found) joined += (joined.empty() ? "" : ", ") + std::string(f);
    return texts::suppressionInHookProgram(joined);
}

// Writes nothing for an empty list, so a heading never appears alone.
void report(std::ostream& err, std::string_view heading, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    err << heading << '\n';
    for (const auto& line : lines) err << "- " << line << '\n';
}

}  // namespace

// Returns the configuration error when the hook file is invalid. Otherwise it returns 2 when
// anything blocked and 0 when nothing did.
common::Result<int> runHookifyProgram(const json::object& configJson, std::span<const std::string> args,
                                      int stdinFd, std::ostream& err) {
    auto parsed = configOf(configJson);
    if (!parsed) return parsed.error();
    const Config& config = *parsed;

    // The first argument is taken as the phase only if it parses as one; otherwise it may itself
    // be the payload. For example, {"notify", "{...}"} takes the payload from args[1], while
    // {"{...}"} with defaultPhase notify takes it from args[0].
    const std::optional<HookPhase> named = args.empty() ? std::nullopt : parseHookPhase(args[0]);
    const HookPhase phase = named.value_or(config.defaultPhase);
    const size_t payloadArg = named ? 1 : 0;
    std::string input;
    // Only a notification reads its payload from an argument. Every other phase, and a
    // notification given no argument, reads standard input.
    if (phase == HookPhase::Notify && payloadArg < args.size()) {
        input = args[payloadArg];
    } else {
        input = readToEnd(stdinFd);
    }
    json::monotonic_resource arena;
    const json::object payload = payloadOf(input, &arena);
    const std::string toolName = toolNameOf(payload, phase);
    HookFields fields = extractHookFields(rawInputOf(payload), toolName);
    std::string& summary = fields[static_cast<size_t>(HookField::Summary)];
    // When the input carries no summary, it is taken from the first non-empty top-level key in
    // this order.
    if (summary.empty()) {
        for (std::string_view key : {"summary", "last_assistant_message", "last-assistant-message"}) {
            if (auto s = textOf(payload, key); s && !s->empty()) {
                summary = *s;
                break;
            }
        }
    }
    const std::vector<HookEvent> events = candidateHookEvents(phase, fields);
    auto raised = [&](HookEvent e) { return std::find(events.begin(), events.end(), e) != events.end(); };

    std::vector<std::string> warnings;
    std::vector<std::string> blocks;
    const std::string& filePath = fieldText(fields, HookField::FilePath);
    // Runs before the rules and regardless of dryRun, so a dry run does not soften a
    // protected-file block.
    if (phase == HookPhase::Pre && raised(HookEvent::File) && !filePath.empty()) {
        if (auto hit = protectedHit(config, filePath))
            blocks.push_back(texts::protectedFileBlocked(*hit, filePath));
    }
    // A single Matcher serves every rule, so a pattern shared by several rules is compiled once.
    Matcher matcher;
    for (const auto& rule : config.rules) {
        if (!raised(rule.event)) continue;
        const bool all = std::all_of(rule.conditions.begin(), rule.conditions.end(),
                                     [&](const HookCondition& c) { return matcher.matches(c, fields); });
        if (!all) continue;
        // A blocking rule blocks only before the call and outside a dry run. After the call or on
        // a notification it becomes a plain warning, and the dry-run prefix is added only when
        // dryRun is set. Blocks name the rule's id; warnings name its name.
        if (rule.block && phase == HookPhase::Pre && !config.dryRun) {
            blocks.push_back("[" + std::string(rule.id) + "] " + std::string(rule.message));
        } else {
            std::string warning =
                rule.block && config.dryRun ? std::string(texts::kDryRunPrefix) : std::string();
            warnings.push_back(warning + std::string(rule.name) + ": " + std::string(rule.message));
        }
    }
    // Written code is scanned after the write, preferring the new text of an edit and otherwise
    // the written content.
    if (phase == HookPhase::Post && raised(HookEvent::File)) {
        const std::string& newText = fieldText(fields, HookField::NewText);
        const std::string& written = newText.empty() ? fieldText(fields, HookField::Content) : newText;
        if (!written.empty()) {
            if (auto warning = suppressionWarning(config.suppressionSrc, written); !warning.empty()) {
                warnings.push_back(std::move(warning));
            }
        }
    }
    // Warnings are written before blocks, and the stream is flushed before the status is returned.
    report(err, texts::kWarnHeading, warnings);
    report(err, texts::kBlockHeading, blocks);
    err.flush();
    return blocks.empty() ? 0 : 2;
}

}  // namespace velkarin::node_core::detail

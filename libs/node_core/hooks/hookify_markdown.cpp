// Reading one rule file's text into a rule. The front matter is a small line format, not YAML:
// "key: value" header lines and one "conditions:" list, values taken literally (a pattern keeps its
// backslashes) apart from one pair of surrounding quotes.
#include <algorithm>
#include <map>

#include "hookify_files.hpp"
#include "velkarin/common/line_ends.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace json = common::json;

namespace {

using Pairs = std::map<std::string, std::string, std::less<>>;

// Cut length for a normalized id; normalizeId shortens a longer name to this length instead of
// leaving it for hookRuleFromJson to reject.
constexpr size_t kMaxIdChars = 64;

struct KeyValue {
    std::string key;
    std::string value;
};

// A key must begin with an ASCII letter or "_". A list line such as "- field: x" is therefore no
// key until its dash is removed, and "1: x" is never a key.
bool isKeyStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isKeyChar(char c) {
    return isKeyStart(c) || (c >= '0' && c <= '9') || c == '-';
}

// Removes only one pair of matching outer quotes and does no escape processing, so "\d+" keeps its
// backslash. For example "'a'" gives a, "\"\"" gives an empty value, and "\"a'" stays as written.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// "key: value" (the key a letter or "_", then letters, digits, "_", "-"); the value is trimmed and
// loses one pair of matching quotes.
std::optional<KeyValue> keyValue(std::string_view line) {
    // Trimming first lets indented list lines such as "  operator: contains" parse like header
    // lines.
    line = common::trimSpace(line);
    if (line.empty() || !isKeyStart(line.front())) return std::nullopt;
    size_t i = 1;
    while (i < line.size() && isKeyChar(line[i])) ++i;
    const size_t keyEnd = i;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Spaces or tabs may sit between the key and the colon ("name : x"). Any other character
    // there, as in "a.b: c", means the line is not a key-value line, and callers ignore it.
    if (i >= line.size() || line[i] != ':') return std::nullopt;
    // Only the first colon after the key splits the line, so "pattern: a:b" keeps a:b as its
    // value.
    return KeyValue{std::string(line.substr(0, keyEnd)),
                    std::string(unquote(common::trimSpace(line.substr(i + 1))))};
}

size_t indentOf(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

// The parsed file: header keys with later duplicates overwriting earlier ones, the condition items
// in file order, and the trimmed text after the closing fence.
struct FrontMatter {
    Pairs headers;
    std::vector<Pairs> items;  //!< the items of the "conditions:" list
    std::string message;
};

std::optional<FrontMatter> splitFrontMatter(std::string_view text) {
    constexpr std::string_view fence = "---";
    // The fence test looks only for "\n", so the text must already have normalized line ends, and
    // "---" must be the very first line.
    if (!text.starts_with("---\n")) return std::nullopt;
    std::vector<std::string_view> headerLines;
    size_t pos = fence.size() + 1;
    // Uses "<=" and clamps a missing newline to the text's end, so the last line is still checked
    // even when it has no trailing newline.
    while (pos <= text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        // Only a line that is exactly "---" closes the header. "--- " with a trailing space is
        // read as a header line, and without a closing fence the file gives nothing.
        if (line == fence) {
            FrontMatter fm;
            // When the closing fence is the last line, end + 1 is clamped to keep substr in range.
            // The message is then empty, and parseHookRuleMarkdown rejects the file.
            fm.message = std::string(common::trimSpace(text.substr(std::min(end + 1, text.size()))));
            bool inList = false;
            for (std::string_view l : headerLines) {
                const std::string_view trimmed = common::trimSpace(l);
                if (trimmed.empty() || trimmed.front() == '#') continue;
                if (inList) {
                    // A dash starts a new item even when no key follows it. Such an empty item is
                    // later dropped by conditionsOf.
                    if (trimmed.front() == '-') {
                        fm.items.emplace_back();
                        if (auto kv = keyValue(trimmed.substr(1))) fm.items.back()[kv->key] = kv->value;
                        continue;
                    }
                    // A line continues the current item only if it is indented by at least two
                    // spaces or tabs. Any other line ends the list and falls through to be read as
                    // a header.
                    if (indentOf(l) >= 2 && !fm.items.empty()) {
                        if (auto kv = keyValue(trimmed)) fm.items.back()[kv->key] = kv->value;
                        continue;
                    }
                    inList = false;
                }
                auto kv = keyValue(l);
                if (!kv) continue;
                // The value after "conditions:" is ignored; the key only switches on list reading
                // for the lines that follow.
                if (kv->key == "conditions") {
                    inList = true;
                    continue;
                }
                fm.headers[kv->key] = kv->value;
            }
            return fm;
        }
        headerLines.push_back(line);
        if (end == text.size()) break;
        pos = end + 1;
    }
    return std::nullopt;
}

// Returns a pointer into the map, or null when the key is absent. The pointer is valid only while
// the map lives.
const std::string* get(const Pairs& pairs, std::string_view key) {
    const auto it = pairs.find(key);
    return it == pairs.end() ? nullptr : &it->second;
}

// The field a shorthand `pattern` looks at when the header names none.
HookField defaultFieldOf(HookEvent event) {
    switch (event) {
        case HookEvent::Bash:
            return HookField::Command;
        case HookEvent::File:
            return HookField::Content;
        case HookEvent::Prompt:
            return HookField::Prompt;
        case HookEvent::Stop:
            return HookField::Summary;
        case HookEvent::Tool:
            return HookField::Tool;
    }
    // Reached only for a value outside the enumerators.
    return HookField::Tool;
}

// Lower case, every run of characters other than [a-z0-9_-] made one "-", at most 64 characters.
std::string normalizeId(std::string_view raw) {
    std::string id;
    bool inRun = false;
    for (char c : raw) {
        // Lowercases ASCII only. Each byte of a multi-byte UTF-8 letter is disallowed, so "Üretim"
        // becomes "-retim".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (allowed) {
            id += c;
            inRun = false;
        } else if (!inRun) {
            id += '-';
            inRun = true;
        }
    }
    if (id.size() > kMaxIdChars) id.resize(kMaxIdChars);
    return id;
}

// List items take priority. An item that lacks field, operator or pattern, or names an unknown
// field or operator, is dropped silently rather than failing the file.
json::array conditionsOf(const FrontMatter& fm, HookEvent event) {
    json::array conditions;
    for (const auto& item : fm.items) {
        const auto* field = get(item, "field");
        const auto* op = get(item, "operator");
        const auto* pattern = get(item, "pattern");
        if (!field || !op || !pattern || !parseHookField(*field) || !parseHookOperator(*op)) continue;
        // Keeps the names exactly as written; hookRuleFromJson parses them again.
        conditions.push_back(json::object{{"field", *field}, {"operator", *op}, {"pattern", *pattern}});
    }
    // The shorthand header pattern is used only when no list item survived.
    if (!conditions.empty()) return conditions;
    const auto* pattern = get(fm.headers, "pattern");
    if (!pattern) return conditions;
    const auto* fieldName = get(fm.headers, "field");
    const auto* opName = get(fm.headers, "operator");
    // An unknown field or operator name gives no condition at all; it does not fall back to the
    // default.
    const auto field = fieldName ? parseHookField(*fieldName) : defaultFieldOf(event);
    const auto op = opName ? parseHookOperator(*opName) : HookOperator::RegexMatch;
    if (field && op) {
        conditions.push_back(json::object{
            {"field", hookFieldName(*field)}, {"operator", hookOperatorName(*op)}, {"pattern", *pattern}});
    }
    return conditions;
}

}  // namespace

std::optional<HookRule> parseHookRuleMarkdown(std::string_view text, std::string_view fallbackId) {
    // Line ends are normalized first because splitFrontMatter matches only "\n".
    const auto fm = splitFrontMatter(common::normalizeLineEnds(text));
    if (!fm || fm->message.empty()) return std::nullopt;
    const Pairs& h = fm->headers;

    const auto* eventName = get(h, "event");
    // An unknown event name falls back to bash instead of rejecting the file. An unknown profile
    // name likewise falls back to standard.
    const HookEvent event =
        eventName ? parseHookEvent(*eventName).value_or(HookEvent::Bash) : HookEvent::Bash;
    const auto* profileName = get(h, "profile");
    // When both keys are present, "profile" wins over "minProfile".
    if (!profileName) profileName = get(h, "minProfile");
    const HookProfile profile =
        profileName ? parseHookProfile(*profileName).value_or(HookProfile::Standard) : HookProfile::Standard;
    const auto* id = get(h, "id");
    const auto* name = get(h, "name");
    const auto* enabled = get(h, "enabled");
    const auto* action = get(h, "action");

    json::object rule;
    // The id is normalized whether it comes from the header or from the file name, whereas a
    // missing name takes fallbackId as it is.
    rule["id"] = normalizeId(id ? *id : fallbackId);
    rule["name"] = name ? *name : std::string(fallbackId);
    if (const auto* description = get(h, "description")) rule["description"] = *description;
    // Only the exact text "false" disables the rule; "False" or "no" leave it enabled. Likewise
    // only the exact "block" makes a blocking rule.
    rule["enabled"] = !(enabled && *enabled == "false");
    rule["event"] = hookEventName(event);
    rule["action"] = action && *action == "block" ? "block" : "warn";
    rule["minProfile"] = hookProfileName(profile);
    rule["conditions"] = conditionsOf(*fm, event);
    rule["message"] = fm->message;

    // Passes false so the JSON is checked as a non-panel rule. The source is set only after the
    // check passes.
    auto parsed = hookRuleFromJson(std::move(rule), false);
    if (!parsed) return std::nullopt;
    parsed->source = HookSource::File;
    return std::move(parsed).value();
}

}  // namespace velkarin::node_core

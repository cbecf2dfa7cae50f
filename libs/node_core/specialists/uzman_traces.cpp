/*
 * Turns an agy sub-agent transcript, one JSON step per line, into a trace, and traces into the
 * JSON of the specialists run event. TranscriptTraceBuilder::addLine records the first and last
 * step times, counts model planning steps with their tool calls, and estimates tokens from a
 * running character count of all steps so far. traceFromTranscript feeds it a whole transcript.
 * toJson shapes one trace and specialistsEvent wraps the first MAX_SPECIALIST_ITEMS of them. Lines
 * that are blank, not JSON or not objects are ignored rather than failing.
 */
#include "uzman_traces.hpp"
#include "velkarin/common/utf8.hpp"

#include <algorithm>

#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace json = common::json;

namespace {

// For tools other than call_mcp_tool these keys are tried in this order, and the first non-empty
// one is the detail.
constexpr std::array<std::string_view, 4> kDetailArguments{"CommandLine", "AbsolutePath", "DirectoryPath",
                                                           "TargetFile"};

std::optional<std::string> textMember(const json::object& obj, std::string_view key) {
    // An empty string counts as missing.
    if (auto s = common::stringMember(obj, key); s && !s->empty()) return std::string(*s);
    return std::nullopt;
}

// A tool call's arguments: an object under `args` or `arguments`, also when it arrives as the
// JSON text of one.
std::optional<json::object> toolArguments(const json::object& call) {
    // The first of the two keys that is present decides the result. If its value is neither an
    // object nor the JSON text of one, there are no arguments, even when the other key holds some.
    for (const std::string_view key : {"args", "arguments"}) {
        const json::value* v = call.if_contains(key);
        if (!v) continue;
        if (v->is_object()) return v->get_object();
        if (v->is_string()) {
            auto parsed = common::parseJson(v->get_string());
            if (parsed && parsed->is_object()) return parsed->get_object();
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// What a tool call was about: the office tool it called, else the command or path it worked on.
std::optional<std::string> toolDetail(std::string_view name, const json::object& call) {
    const auto args = toolArguments(call);
    if (!args) return std::nullopt;
    std::optional<std::string> detail;
    if (name == "call_mcp_tool") {
        detail = textMember(*args, "ToolName");
    } else {
        for (const auto key : kDetailArguments) {
            if ((detail = textMember(*args, key))) break;
        }
    }
    // Details longer than TOOL_DETAIL_MAX_CHARS characters are cut.
    if (detail) detail = std::string(common::cutToCodePoints(*detail, TOOL_DETAIL_MAX_CHARS));
    return detail;
}

std::optional<std::string> createdAt(const json::object& step) {
    // Unlike textMember, an empty created_at is kept as an empty string.
    if (auto s = common::stringMember(step, "created_at")) return std::string(*s);
    return std::nullopt;
}

// A missing value becomes JSON null.
json::value optionalText(const std::optional<std::string>& text) {
    return text ? json::value(*text) : json::value(nullptr);
}

}  // namespace

void TranscriptTraceBuilder::addLine(std::string_view line) {
    // Blank lines are dropped before parsing and add nothing to the context.
    if (common::trimSpace(line).empty()) return;
    auto parsed = common::parseJson(line);
    if (!parsed || !parsed->is_object()) return;
    const json::object& step = parsed->get_object();

    const auto at = createdAt(step);
    // startedAt comes from the first step object even when it has no created_at. endedAt is
    // overwritten by every step, so a last step without created_at leaves it empty.
    if (!trace_.hasSteps) trace_.startedAt = at;
    trace_.endedAt = at;
    trace_.hasSteps = true;

    const json::value* calls = step.if_contains("tool_calls");
    // Missing or null tool_calls are counted as the two characters of "[]".
    const std::string callsText = calls && !calls->is_null() ? json::serialize(*calls) : "[]";
    const auto content = common::stringMember(step, "content");
    const uint64_t ownSize =
        (content ? common::codePointCount(*content) : 0) + common::codePointCount(callsText);

    // Only model planning responses count as steps and are charged tokens.
    if (common::stringMember(step, "source") == "MODEL" &&
        common::stringMember(step, "type") == "PLANNER_RESPONSE") {
        ++trace_.steps;
        // This is a ceiling division: context 1000 plus own 200 gives (1200 + 3) / 4 = 300, and
        // 1201 characters give 301.
        trace_.tokens += (context_ + ownSize + 3) / 4;
        if (calls && calls->is_array()) {
            for (const auto& call : calls->get_array()) {
                // Calls that are not objects or have no non-empty name are left out.
                if (!call.is_object()) continue;
                const auto name = textMember(call.get_object(), "name");
                if (!name) continue;
                trace_.tools.push_back(ToolUse{*name, toolDetail(*name, call.get_object()), at});
            }
        }
    }
    // Every parsed step, including non-model ones, grows the context, so later model steps are
    // charged for it.
    context_ += ownSize;
}

TranscriptTrace traceFromTranscript(std::span<const std::string> lines) {
    TranscriptTraceBuilder builder;
    for (const auto& line : lines) builder.addLine(line);
    return builder.trace();
}

json::object toJson(const SpecialistTrace& trace) {
    const TranscriptTrace& t = trace.transcript;
    json::array tools;
    tools.reserve(t.tools.size());
    for (const auto& tool : t.tools) {
        tools.push_back(json::object{
            {"name", tool.name}, {"detail", optionalText(tool.detail)}, {"at", optionalText(tool.at)}});
    }
    // state is "done" whenever any step was read, and tokensEstimated is always true.
    return json::object{{"card", trace.card},
                        {"role", trace.role},
                        {"cli", "agy"},
                        {"conversationId", trace.conversationId},
                        {"startedAt", optionalText(t.startedAt)},
                        {"endedAt", optionalText(t.endedAt)},
                        {"state", t.hasSteps ? "done" : "unknown"},
                        {"steps", t.steps},
                        {"tools", std::move(tools)},
                        {"tokens", t.tokens},
                        {"tokensEstimated", true}};
}

std::optional<json::object> specialistsEvent(std::span<const SpecialistTrace> traces) {
    // No traces means no event at all.
    if (traces.empty()) return std::nullopt;
    json::array items;
    // Traces beyond the limit are dropped from the end, in the order the caller gave.
    const size_t count = std::min(traces.size(), MAX_SPECIALIST_ITEMS);
    items.reserve(count);
    for (size_t i = 0; i < count; ++i) items.push_back(toJson(traces[i]));
    return json::object{{"type", "specialists"}, {"items", std::move(items)}};
}

}  // namespace velkarin::node_core

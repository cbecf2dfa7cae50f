/*
 * Converts a conversation held in the chat-completions shape into the Anthropic Messages request
 * body and tool list. splitPromptCachePrefix cuts a user prompt at the cache boundary marker.
 * buildAnthropicPayload walks the messages once: it collects system texts and the static prompt
 * prefixes (each distinct prefix once) for the `system` blocks, and it holds a run of tool
 * messages until another message or the end of the list flushes them. Both builders put an
 * ephemeral `cache_control` only on the last system block or the last tool.
 */
#include "api_payload.hpp"

#include <algorithm>

#include "local_tools.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node::harness {

namespace {

// The `cache_control` value given to the last system block and to the last tool.
json::object ephemeral() {
    return {{"type", "ephemeral"}};
}

// A message without a `content` string reads as empty text.
std::string_view contentText(const json::object& message) {
    return common::stringMember(message, "content").value_or("");
}

// Text made only of whitespace, such as "  \n", counts as blank.
bool blank(std::string_view text) {
    return common::trimSpace(text).empty();
}

}  // namespace

// Only the first marker splits, so text after a second marker stays in the tail. Both halves are
// trimmed, so "A <marker> B" gives {"A", "B", true}. Without a marker, the tail is the untrimmed
// prompt and split is false.
PromptParts splitPromptCachePrefix(std::string_view prompt) {
    const size_t at = prompt.find(CONTEXT_CACHE_BOUNDARY);
    if (at == std::string_view::npos) return {"", std::string(prompt), false};
    return {std::string(common::trimSpace(prompt.substr(0, at))),
            std::string(common::trimSpace(prompt.substr(at + CONTEXT_CACHE_BOUNDARY.size()))), true};
}

json::object buildAnthropicPayload(const json::array& messages) {
    std::vector<std::string> system;
    json::array out;
    json::array toolResults;  //!< the run of tool messages being gathered
    // Emits the gathered results as one user message, then reassigns the moved-from array so the
    // next run starts empty.
    auto flushToolResults = [&] {
        if (toolResults.empty()) return;
        out.push_back(json::object{{"role", "user"}, {"content", std::move(toolResults)}});
        toolResults = json::array();
    };

    for (const auto& v : messages) {
        if (!v.is_object()) continue;
        const auto& m = v.get_object();
        const std::string_view role = common::stringMember(m, "role").value_or("");
        // Tool messages do not flush, so consecutive tool replies end up in one user message. A
        // missing `tool_call_id` becomes an empty id.
        if (role == "tool") {
            toolResults.push_back(
                json::object{{"type", "tool_result"},
                             {"tool_use_id", common::stringMember(m, "tool_call_id").value_or("")},
                             {"content", contentText(m)}});
            continue;
        }
        // Any message that is not a tool message, unknown roles included, first emits the pending
        // tool results so they stay ahead of it.
        flushToolResults();
        if (role == "system") {
            // Blank system texts are dropped; the others are kept untrimmed.
            if (!blank(contentText(m))) system.emplace_back(contentText(m));
        } else if (role == "user") {
            const std::string_view content = contentText(m);
            // A prefix equal to one already kept is not added again, so repeated prompts with the
            // same prefix add one system text.
            PromptParts parts = splitPromptCachePrefix(content);
            if (!parts.staticPrefix.empty() &&
                std::find(system.begin(), system.end(), parts.staticPrefix) == system.end())
                system.push_back(parts.staticPrefix);
            // When the marker splits off an empty tail, the whole original content, marker and
            // prefix included, is still sent as the user message.
            const bool useTail = parts.split && !parts.dynamicTail.empty();
            out.push_back(json::object{{"role", "user"}, {"content", useTail ? parts.dynamicTail : content}});
        } else if (role == "assistant") {
            json::array blocks;
            if (const std::string_view text = contentText(m); !text.empty())
                blocks.push_back(json::object{{"type", "text"}, {"text", text}});
            // Entries that are not objects, or that lack a `function` object, are skipped. The
            // `arguments` string goes through safeJson to become `input`.
            if (const auto* calls = m.if_contains("tool_calls"); calls && calls->is_array()) {
                for (const auto& c : calls->get_array()) {
                    if (!c.is_object()) continue;
                    const auto* fn = c.get_object().if_contains("function");
                    if (!fn || !fn->is_object()) continue;
                    const auto& f = fn->get_object();
                    blocks.push_back(
                        json::object{{"type", "tool_use"},
                                     {"id", common::stringMember(c.get_object(), "id").value_or("")},
                                     {"name", common::stringMember(f, "name").value_or("")},
                                     {"input", safeJson(common::stringMember(f, "arguments").value_or(""))}});
                }
            }
            // An assistant message with no text and no usable calls adds nothing to `messages`.
            if (!blocks.empty())
                out.push_back(json::object{{"role", "assistant"}, {"content", std::move(blocks)}});
        }
    }
    flushToolResults();

    json::object payload;
    if (!system.empty()) {
        json::array blocks;
        for (auto& text : system) blocks.push_back(json::object{{"type", "text"}, {"text", std::move(text)}});
        // back() is safe because the list is non-empty here; only that last block gets the cache
        // mark.
        blocks.back().as_object()["cache_control"] = ephemeral();
        payload["system"] = std::move(blocks);
    }
    payload["messages"] = std::move(out);
    return payload;
}

json::array anthropicTools(const json::array& tools) {
    json::array out;
    for (const auto& t : tools) {
        // Tools without a `function` object are skipped.
        const auto* fn = t.is_object() ? t.get_object().if_contains("function") : nullptr;
        if (!fn || !fn->is_object()) continue;
        const auto& f = fn->get_object();
        json::object tool{{"name", common::stringMember(f, "name").value_or("")},
                          {"description", common::stringMember(f, "description").value_or("")}};
        const auto* schema = f.if_contains("parameters");
        tool["input_schema"] =
            schema ? *schema : json::value(json::object{{"type", "object"}, {"properties", json::object()}});
        out.push_back(std::move(tool));
    }
    // Only when at least one tool was converted; an empty list gets no mark.
    if (!out.empty()) out.back().as_object()["cache_control"] = ephemeral();
    return out;
}

}  // namespace velkarin::node::harness

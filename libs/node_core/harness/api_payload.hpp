#pragma once
// The request bodies of both families. The conversation is kept in the chat-completions shape
// ({role, content, tool_calls, tool_call_id}) and converted for the Anthropic Messages API.
#include <string>
#include <string_view>
#include <utility>

#include "velkarin/common/json.hpp"

namespace velkarin::node::harness {

namespace json = common::json;

//! Separates the static part of a prompt (worth caching on the provider's side) from its dynamic
//! tail.
inline constexpr std::string_view CONTEXT_CACHE_BOUNDARY = "<!-- velkarin:context-dynamic -->";

struct PromptParts {
    std::string staticPrefix;  //!< trimmed text before the first boundary marker (may be empty)
    std::string dynamicTail;   //!< trimmed text after it; the whole prompt when there is no marker
    bool split = false;        //!< whether the prompt held the marker
};

PromptParts splitPromptCachePrefix(std::string_view prompt);

//! The Anthropic `system` (only when there are system texts; the last block marked for caching)
//! and `messages` of a conversation: system messages and the static prefixes of user prompts
//! become system texts, assistant messages become content blocks (dropped when empty), and a run
//! of tool messages becomes one user message of `tool_result` blocks.
json::object buildAnthropicPayload(const json::array& messages);

//! Chat-completions tools ({type "function", function {name, description, parameters}}) in the
//! Anthropic form ({name, description, input_schema}), the last one marked for caching.
json::array anthropicTools(const json::array& tools);

}  // namespace velkarin::node::harness

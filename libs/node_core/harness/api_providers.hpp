#pragma once
// The providers an API turn can talk to: which provider a model identifier names, where its API
// lives, which request family it speaks, and which stored key a turn uses.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/ai_keys/check.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node::harness {

namespace json = common::json;

//! The providers, in the key store's order.
const std::vector<std::string>& API_PROVIDERS();

//! Whether `model` is `<provider>/<name>`: a provider of API_PROVIDERS, a slash, and 1 to 150 of
//! letters, digits and `.` `_` `:` `@` `/` `+` `-`.
bool API_MODEL_ID(std::string_view model);

//! The provider of a model identifier (the text before the first slash), or nothing when the
//! identifier is not well formed.
std::optional<std::string> apiProviderOf(std::string_view model);

//! The model name sent to the provider: everything after the first slash ("openrouter/a/b" → "a/b").
std::string apiModelName(std::string_view model);

//! The provider's API base address for a key with `fields`, without a trailing slash; nothing for
//! an unknown provider, or for `custom` without a `baseUrl`.
std::optional<std::string> apiBaseUrl(std::string_view provider, const ai_keys::KeyFields& fields);

//! Whether the provider speaks the Anthropic Messages API (all others speak chat completions).
inline bool anthropicFamily(std::string_view provider) {
    return provider == "anthropic";
}

//! The key a turn uses among the stored `keys` for `provider`: the first whose last check says
//! `ok`; else the first without a check or whose check does not say `invalid`; else nothing.
std::optional<json::object> pickKey(const json::array& keys, std::string_view provider);

}  // namespace velkarin::node::harness

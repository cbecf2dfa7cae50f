/*
 * Maps a `<provider>/<name>` model identifier to its provider, its model name and its API base
 * address, and chooses which stored key serves a provider. API_MODEL_ID is the validity check:
 * apiProviderOf relies on it, while apiModelName only splits at the first slash without checking.
 * apiBaseUrl joins the origins from ai_keys::hosts with per-provider paths, and reads key fields
 * only for ollama, moonshot, zai and custom.
 */
#include "api_providers.hpp"

#include "velkarin/ai_keys/hosts.hpp"

namespace velkarin::node::harness {

namespace {

namespace hosts = ai_keys::hosts;

//! The Ollama cloud service, for an `ollama` key without an address of its own.
constexpr std::string_view kOllamaCloud = "https://ollama.com";
// Upper bound on the name part of an identifier, checked before its characters.
constexpr size_t kModelNameMax = 150;

// ASCII letters, digits and `._:@/+-`. Because the slash is allowed, a name such as "meta/llama"
// after the provider is valid.
bool modelNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._:@/+-").find(c) != std::string_view::npos;
}

std::string withoutTrailingSlashes(std::string_view url) {
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

// An absent field reads the same as an empty one.
std::string fieldOf(const ai_keys::KeyFields& fields, const std::string& name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// Empty when there is no `check` object or no string status; such a key is neither "ok" nor
// "invalid" to pickKey.
std::string_view checkStatus(const json::object& key) {
    const auto* check = key.if_contains("check");
    if (!check || !check->is_object()) return {};
    return common::stringMember(check->get_object(), "status").value_or("");
}

}  // namespace

// Built once on first use. A provider added here but not handled in apiBaseUrl gets no base
// address.
const std::vector<std::string>& API_PROVIDERS() {
    static const std::vector<std::string> list{"openai", "anthropic",  "google", "deepseek", "xai",
                                               "ollama", "openrouter", "groq",   "mistral",  "moonshot",
                                               "zai",    "cerebras",   "custom"};
    return list;
}

// The provider must match exactly, case included. "openrouter/a/b" is valid with name "a/b";
// "openai/" and "/x" are not.
bool API_MODEL_ID(std::string_view model) {
    const size_t slash = model.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view provider = model.substr(0, slash), name = model.substr(slash + 1);
    if (name.empty() || name.size() > kModelNameMax) return false;
    for (char c : name)
        if (!modelNameChar(c)) return false;
    for (const auto& p : API_PROVIDERS())
        if (p == provider) return true;
    return false;
}

std::optional<std::string> apiProviderOf(std::string_view model) {
    if (!API_MODEL_ID(model)) return std::nullopt;
    return std::string(model.substr(0, model.find('/')));
}

// Does no validation; an identifier without a slash gives an empty name.
std::string apiModelName(std::string_view model) {
    const size_t slash = model.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(model.substr(slash + 1));
}

std::optional<std::string> apiBaseUrl(std::string_view provider, const ai_keys::KeyFields& fields) {
    auto at = [](std::string_view origin, std::string_view path) {
        return std::string(origin) + std::string(path);
    };
    if (provider == "anthropic") return at(hosts::kAnthropic, "/v1");
    if (provider == "openai") return at(hosts::kOpenAi, "/v1");
    if (provider == "google") return at(hosts::kGoogle, "/v1beta/openai");
    if (provider == "deepseek") return at(hosts::kDeepSeek, "/v1");
    if (provider == "xai") return at(hosts::kXai, "/v1");
    if (provider == "ollama") {
        const std::string own = withoutTrailingSlashes(fieldOf(fields, "baseUrl"));
        return (own.empty() ? std::string(kOllamaCloud) : own) + "/v1";
    }
    if (provider == "openrouter") return at(hosts::kOpenRouter, "/api/v1");
    if (provider == "groq") return at(hosts::kGroq, "/openai/v1");
    if (provider == "mistral") return at(hosts::kMistral, "/v1");
    // Only a region of exactly "cn" selects the China host; any other or missing region selects
    // the global one.
    if (provider == "moonshot")
        return at(fieldOf(fields, "region") == "cn" ? hosts::kMoonshotChina : hosts::kMoonshotGlobal, "/v1");
    if (provider == "zai")
        return at(hosts::kZai,
                  fieldOf(fields, "endpoint") == "coding" ? "/api/coding/paas/v4" : "/api/paas/v4");
    if (provider == "cerebras") return at(hosts::kCerebras, "/v1");
    if (provider == "custom") {
        // The stored address is used as is, with no path added.
        std::string own = withoutTrailingSlashes(fieldOf(fields, "baseUrl"));
        if (own.empty()) return std::nullopt;
        return own;
    }
    return std::nullopt;
}

// Two passes over the keys of this provider. The first "ok" key wins wherever it stands; otherwise
// the first key not marked "invalid", including an unchecked one. So [invalid, unchecked, ok]
// gives the ok key, [invalid, unchecked] gives the unchecked one, and [invalid] gives nothing. The
// chosen key is returned by value.
std::optional<json::object> pickKey(const json::array& keys, std::string_view provider) {
    std::vector<const json::object*> own;
    for (const auto& k : keys)
        if (k.is_object() && common::stringMember(k.get_object(), "provider") == provider)
            own.push_back(&k.get_object());
    for (const auto* k : own)
        if (checkStatus(*k) == "ok") return *k;
    for (const auto* k : own)
        if (checkStatus(*k) != "invalid") return *k;
    return std::nullopt;
}

}  // namespace velkarin::node::harness

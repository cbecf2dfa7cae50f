#pragma once
// The AI providers whose API keys the node keeps: identity, console link, form fields and what
// their key check can report. The table is data; the checkers live in check.hpp.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::ai_keys {

struct FieldOption {
    std::string value;
    std::string label;
};

struct ProviderField {
    std::string key;
    std::string label;
    std::string type;  //!< "secret", "text", "url", "boolean" or "select"
    bool required = false;
    std::optional<std::string> defaultValue{};
    std::vector<FieldOption> options{};
    std::optional<std::string> help{};
    std::optional<std::string> placeholder{};
};

struct Provider {
    std::string id;
    std::string name;
    std::string color;
    std::vector<std::string> capabilities;  //!< of "status", "balance", "spend", "rateLimit"
    std::string consoleUrl;
    std::string note;  //!< shown with the key form: what the check reads, which extra key it needs
    std::vector<ProviderField> fields;
};

//! Every provider, in table order (`openai` … `custom`).
const std::vector<Provider>& PROVIDERS();

//! The provider, or "Bilinmeyen provider: <id>".
common::Result<const Provider*> getProvider(std::string_view id);

//! The keys of the provider's secret fields in table order (empty for an unknown provider).
std::vector<std::string> secretKeys(std::string_view id);

//! The most cost pages a spend check reads (a provider that keeps offering more is cut there).
inline constexpr int kMaxCostPages = 20;

}  // namespace velkarin::ai_keys

/*
 * Obtains the model names that codex offers. codexModels runs `debug models` through runProbe with
 * an output cap and the caller's time limit, and only parses the output after a clean exit.
 * parseCodexModels finds the JSON object in the printed text and keeps the entries marked for
 * listing. It orders them by priority and returns at most MAX_CLI_MODELS names that match a strict
 * name pattern. Both functions return nothing, rather than an empty list, when no usable name is
 * found.
 */
#include <algorithm>

#include "cli_detect.hpp"
#include "cli_probe.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/regex.hpp"

namespace velkarin::node_core {

namespace json = common::json;

namespace {

//! codex's model list is a JSON document of some tens of KiB; a larger output is not a model list.
constexpr size_t kModelsOutputMaxBytes = 8 * 1024 * 1024;
//! Priority of a model that states none.
constexpr double kDefaultPriority = 99;

}  // namespace

std::optional<std::vector<std::string>> parseCodexModels(std::string_view output) {
    // The name must be 1 to 80 characters from lowercase letters, digits, '.', '_' and '-', and
    // must start with a letter or a digit.
    static const common::Regex wireModel = common::Regex::trusted(R"(^[a-z0-9][a-z0-9._-]{0,79}$)");
    // Any text printed before the document is skipped. The search is for this exact text, with no
    // space after the brace.
    const size_t start = output.find(R"({"models")");
    if (start == std::string_view::npos) return std::nullopt;
    auto document = common::parseJson(output.substr(start));
    if (!document || !document->is_object()) return std::nullopt;
    const auto* models = document->get_object().if_contains("models");
    if (!models || !models->is_array()) return std::nullopt;

    struct Entry {
        double priority;
        std::string slug;
    };
    std::vector<Entry> listed;
    for (const auto& item : models->get_array()) {
        if (!item.is_object()) continue;
        const auto& model = item.get_object();
        const auto slug = common::stringMember(model, "slug");
        // An entry without a string slug, or with any visibility other than "list", is dropped.
        if (!slug || common::stringMember(model, "visibility") != "list") continue;
        const auto* priority = model.if_contains("priority");
        // A missing or non-numeric priority becomes 99. For priorities 1, none and 0 the order is
        // 0, 1, 99.
        const auto number = priority ? common::asNumber(*priority) : std::nullopt;
        listed.push_back({number.value_or(kDefaultPriority), std::string(*slug)});
    }
    // The sort is stable, so entries with equal priority keep the order the document gives them.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
    std::vector<std::string> slugs;
    for (auto& entry : listed) {
        // The cap counts accepted names only. A slug that fails the pattern does not use up a
        // slot.
        if (slugs.size() == MAX_CLI_MODELS) break;
        if (wireModel.test(entry.slug)) slugs.push_back(std::move(entry.slug));
    }
    if (slugs.empty()) return std::nullopt;
    return slugs;
}

asio::awaitable<std::optional<std::vector<std::string>>> codexModels(const ResolvedCli& codex,
                                                                     const common::EnvMap& env,
                                                                     std::chrono::milliseconds timeout) {
    const std::vector<std::string> args{"debug", "models"};
    detail::ProbeOptions options;
    options.env = &env;
    options.timeout = timeout;
    options.maxBytes = kModelsOutputMaxBytes;
    const auto probe = co_await detail::runProbe(codex, args, options);
    // A failed start, a time-out or a non-zero exit yields nothing, whatever was printed.
    if (!probe.succeeded) co_return std::nullopt;
    co_return parseCodexModels(probe.output);
}

}  // namespace velkarin::node_core

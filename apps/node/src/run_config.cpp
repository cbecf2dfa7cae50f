/*
 * Builds the run configuration from parsed options and the raw settings object, each value taking
 * the option first, then the setting, then a default. The work root is made absolute against the
 * current directory and normalized; the concurrency is read as a number and must be a whole number
 * from 1 to kMaxTurnsLimit.
 */
#include "run_config.hpp"

#include <cmath>
#include <cstdlib>

#include "texts.hpp"

namespace velkarin::node {

namespace fs = std::filesystem;
namespace json = common::json;

std::optional<double> textAsNumber(std::string_view text) {
    const auto blank = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blank);
    // Empty or all-blank text counts as 0, which resolveRunConfig then rejects as below 1.
    if (first == std::string_view::npos) return 0.0;
    const std::string trimmed(text.substr(first, text.find_last_not_of(blank) - first + 1));
    // Only plain decimal literals: strtod alone would also take "0x10", "inf" and "nan".
    if (trimmed.find_first_not_of("0123456789.eE+-") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(trimmed.c_str(), &end);
    // strtod must consume the whole trimmed text: "1.5.2" stops after "1.5" and is rejected.
    if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
    return v;
}

namespace {
// The concurrency as a number, or nothing when it is not one.
std::optional<double> concurrencyOf(const ParsedOptions& options, const json::object& raw) {
    if (auto opt = options.value("max-turns")) return textAsNumber(*opt);
    auto it = raw.find("maxTurns");
    // A missing or null maxTurns falls back to DEFAULT_MAX_TURNS.
    if (it == raw.end() || it->value().is_null()) return DEFAULT_MAX_TURNS;
    const json::value& v = it->value();
    if (v.is_string()) return textAsNumber(v.get_string());
    // true reads as 1 and false as 0, which then fails the range check.
    if (v.is_bool()) return v.get_bool() ? 1.0 : 0.0;
    return common::asNumber(v);
}

std::optional<std::string> textSetting(const json::object& raw, std::string_view key) {
    auto v = common::stringMember(raw, key);
    if (!v || v->empty()) return std::nullopt;
    return std::string(*v);
}
}  // namespace

std::variant<RunConfig, RunConfigError> resolveRunConfig(const ParsedOptions& options,
                                                         const NodeSettings& settings, const fs::path& cwd,
                                                         const std::string& home) {
    RunConfig config;
    fs::path root;
    if (auto opt = options.value("work-root"); opt && !opt->empty())
        root = *opt;
    else if (auto s = textSetting(settings.raw, "workRoot"))
        root = *s;
    else
        root = defaultWorkRoot(home);
    config.workRoot = (root.is_absolute() ? root : cwd / root).lexically_normal();
    // Example: cwd /home/u and root "w/../a/b/" normalize to /home/u/a/b/, whose filename is
    // empty, so it becomes /home/u/a/b.
    if (!config.workRoot.has_filename() && config.workRoot != config.workRoot.root_path())
        config.workRoot = config.workRoot.parent_path();  // "a/b/" names the same folder as "a/b"

    const auto turns = concurrencyOf(options, settings.raw);
    // Example: "2.5" parses to 2.5, which differs from its trunc 2 and is rejected; "16" passes,
    // "17" does not.
    if (!turns || *turns != std::trunc(*turns) || *turns < 1 || *turns > kMaxTurnsLimit)
        return RunConfigError{2, std::string(texts::kMaxTurnsRange)};
    config.maxTurns = static_cast<int>(*turns);

    if (auto opt = options.value("cards-dir"); opt && !opt->empty())
        config.cardsDir = fs::path(*opt);
    else if (auto s = textSetting(settings.raw, "cardsDir"))
        config.cardsDir = fs::path(*s);

    config.allowTerminal =
        options.has("allow-terminal") || common::boolMember(settings.raw, "allowTerminal") == true;
    return config;
}

}  // namespace velkarin::node

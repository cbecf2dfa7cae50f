#include "velkarin/protocol/trust_paths.hpp"

#include <algorithm>
#include <filesystem>

#include "blank.hpp"
#include "velkarin/protocol/trust_tables.hpp"

namespace velkarin::protocol {

namespace {

bool isQuote(char c) {
    return c == '\'' || c == '"';
}

}  // namespace

std::string normalizeTrustPath(std::string_view path) {
    path = trimBlanks(path);
    if (!path.empty() && isQuote(path.front())) path.remove_prefix(1);
    if (!path.empty() && isQuote(path.back())) path.remove_suffix(1);
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

namespace {

// The path as written and the path it names (repeated slashes, "." and ".." resolved) are both
// tried: a reason for either stands, the written one first.
std::optional<std::string_view> stricterReason(const TrustTable& table, std::string_view path) {
    const std::string written = normalizeTrustPath(path);
    if (auto reason = firstReason(table, written)) return reason;
    const std::string named = std::filesystem::path(written).lexically_normal().generic_string();
    if (named != written) return firstReason(table, named);
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> protectedConfigReason(std::string_view path) {
    return stricterReason(PROTECTED_CONFIG_PATHS, path);
}

std::optional<std::string_view> protectedLinterConfigReason(std::string_view path) {
    return stricterReason(PROTECTED_LINTER_CONFIG_PATHS, path);
}

}  // namespace velkarin::protocol

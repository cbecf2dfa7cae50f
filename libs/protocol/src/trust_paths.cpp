#include "velkarin/protocol/trust_paths.hpp"

#include <algorithm>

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

std::optional<std::string_view> protectedConfigReason(std::string_view path) {
    return firstReason(PROTECTED_CONFIG_PATHS, normalizeTrustPath(path));
}

std::optional<std::string_view> protectedLinterConfigReason(std::string_view path) {
    return firstReason(PROTECTED_LINTER_CONFIG_PATHS, normalizeTrustPath(path));
}

}  // namespace velkarin::protocol

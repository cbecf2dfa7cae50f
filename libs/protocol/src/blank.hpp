#pragma once
// Blanks as the trust rules read them: ASCII white space (space, tab, line breaks, form feed,
// vertical tab).
#include <string_view>

namespace velkarin::protocol {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace velkarin::protocol

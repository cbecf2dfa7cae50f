#include "mirror_collation.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace velkarin::node_core {

namespace {

// The case tables of glibc's built-in C.UTF-8 locale, whatever locale the process runs in; plain
// ASCII folding where that locale is missing.
locale_t caseTables() {
    static const locale_t tables = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return tables;
}

char32_t fold(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (const locale_t tables = caseTables())
        return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), tables));
    return c;
}

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself (paths from the
// file system need not be valid text, and the order must still be total).
std::u32string codePoints(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = byte(i);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > text.size()) len = 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = (cp << 6) | (byte(i + k) & 0x3F);
        }
        if (len == 0) {
            out.push_back(c);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

}  // namespace

std::u32string mirrorCollationKey(std::string_view text) {
    const std::u32string points = codePoints(text);
    std::u32string key;
    key.reserve(points.size() * 2 + 1);
    for (char32_t c : points) key.push_back(fold(c));
    key.push_back(U'\0');  // below every character: a folded prefix sorts first
    key += points;
    return key;
}

bool mirrorCollatesBefore(std::string_view a, std::string_view b) {
    return mirrorCollationKey(a) < mirrorCollationKey(b);
}

}  // namespace velkarin::node_core

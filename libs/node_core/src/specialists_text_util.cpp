/*
 * Byte-level UTF-8 helpers for specialist text: counting, cutting and repairing by characters,
 * plus whitespace trimming and filling {name} placeholders. validSequenceLength decides what one
 * character is. Each invalid byte counts as one character of its own, so charCount, cutChars and
 * toValidUtf8 all step through broken text the same way.
 */
#include "specialists_text_util.hpp"

namespace velkarin::node_core::detail {

namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes there are not one.
// Rejects overlong forms, surrogates and code points above U+10FFFF.
size_t validSequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) return 1;
    size_t len = 0;
    // Narrowing the second byte rejects bad forms. E0 needs A0 or more (no overlong three-byte
    // form), ED allows at most 9F (no surrogates), F0 needs 90 or more (no overlong four-byte
    // form), and F4 allows at most 8F (nothing above U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // This covers continuation bytes, C0 and C1 (overlong two-byte lead bytes), and F5 and
        // above.
        return 0;
    }
    // A sequence cut short by the end of the text is invalid, so its bytes are then taken one at a
    // time.
    if (i + len > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return len;
}

}  // namespace

size_t charCount(std::string_view text) {
    size_t count = 0;
    // For example, C3 A9 ("é") counts as 1, and a lone FF also counts as 1.
    for (size_t i = 0; i < text.size(); ++count) {
        const size_t len = validSequenceLength(text, i);
        i += len == 0 ? 1 : len;
    }
    return count;
}

std::string_view cutChars(std::string_view text, size_t maxChars) {
    size_t i = 0;
    // A valid sequence is never split: "aé" with maxChars 1 gives "a".
    for (size_t n = 0; n < maxChars && i < text.size(); ++n) {
        const size_t len = validSequenceLength(text, i);
        i += len == 0 ? 1 : len;
    }
    return text.substr(0, i);
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = validSequenceLength(text, i);
        if (len == 0) {
            // Each invalid byte becomes one U+FFFD, so a trailing E2 82 becomes two of them.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(kSpace);
    // Text that is all whitespace gives an empty view.
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

std::string fillText(std::string_view tmpl,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string out;
    for (size_t i = 0; i < tmpl.size();) {
        bool replaced = false;
        if (tmpl[i] == '{') {
            for (const auto& [name, value] : values) {
                // A placeholder needs its exact name followed by '}'. The first matching pair
                // wins, and unknown placeholders such as "{m}" are copied unchanged. For example,
                // "a {n} b" with n = 500 gives "a 500 b".
                if (tmpl.substr(i + 1, name.size()) == name && tmpl.substr(i + 1 + name.size(), 1) == "}") {
                    out += value;
                    // Skips the name plus both braces.
                    i += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += tmpl[i++];
    }
    return out;
}

}  // namespace velkarin::node_core::detail

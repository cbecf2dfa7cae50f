/*
 * Counts and cuts UTF-8 text by code points, treating every byte that isn't a continuation byte
 * (10xxxxxx) as the start of one.
 */
#include "velkarin/protocol/utf8.hpp"

namespace velkarin::protocol {

namespace {
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

size_t codePointCount(std::string_view text) {
    size_t n = 0;
    // Invalid sequences are counted per lead or stray byte, not rejected.
    for (char c : text) n += !isContinuation(c);
    return n;
}

// Returns the byte offset where code point number maxChars starts, so the cut never splits a
// character. Example: "çab" is 4 bytes; with maxChars 2 the third lead byte is at offset 3, so
// "ça" is kept.
size_t codePointBoundary(std::string_view text, size_t maxChars) {
    // Fewer bytes than allowed characters: the whole text fits without counting.
    if (text.size() <= maxChars) return text.size();
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(text[i])) continue;
        if (seen == maxChars) return i;
        ++seen;
    }
    return text.size();
}

std::string_view cutToCodePoints(std::string_view text, size_t maxChars) {
    return text.substr(0, codePointBoundary(text, maxChars));
}

}  // namespace velkarin::protocol

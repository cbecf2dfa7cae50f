#include "velkarin/common/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "byte_scan.hpp"

namespace velkarin::common {

namespace {
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
}  // namespace

size_t codePointCount(std::string_view text) {
    size_t n = 0;
    for (char c : text) n += !isContinuation(c);
    return n;
}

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

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid character starting at `s[i]` (1..4); or, negated, the length of the
// longest start of a character found there before an invalid byte (the bytes one U+FFFD replaces,
// as browsers decode); or 0 when a valid start is cut off by the end of `s`.
int sequenceLength(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    int len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        const unsigned char n = b(i + k);
        if (k == 1 ? (n < lo || n > hi) : (n < 0x80 || n > 0xBF)) return -k;
    }
    return len;
}

// Length of the start of `s` that is whole, valid characters.
size_t validLength(std::string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while ((i += detail::asciiPrefix(s.data() + i, n - i)) < n) {
        const int len = sequenceLength(s, i);
        if (len <= 0) return i;
        i += static_cast<size_t>(len);
    }
    return n;
}

// Appends the valid text of `s` to `out`, each invalid sequence as U+FFFD; returns the length of
// a cut-off character at the end (kept by the caller), or 0.
size_t decodeInto(std::string& out, std::string_view s) {
    size_t i = 0;
    for (;;) {
        const size_t valid = i + validLength(s.substr(i));
        out.append(s.substr(i, valid - i));
        if (valid == s.size()) return 0;
        const int len = sequenceLength(s, valid);
        if (len == 0) return s.size() - valid;
        out.append(kReplacement);
        i = valid + static_cast<size_t>(-len);
    }
}

}  // namespace

std::string Utf8StreamDecoder::feed(std::string bytes) {
    // Valid text (nearly always) is passed on as it is; only a character cut off at the end is
    // held back.
    if (pending_.empty()) {
        const size_t valid = validLength(bytes);
        if (valid == bytes.size()) return bytes;
        if (sequenceLength(bytes, valid) == 0) {
            pending_.assign(bytes, valid);
            bytes.resize(valid);
            return bytes;
        }
    }
    return feed(std::string_view(bytes));
}

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + pending_.size());
    std::string_view input = bytes;
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_;
        joined.append(bytes);
        input = joined;
        pending_.clear();
    }
    const size_t held = decodeInto(out, input);
    pending_.assign(input.substr(input.size() - held));
    return out;
}

std::string Utf8StreamDecoder::finish() {
    std::string out;
    if (!pending_.empty()) out.append(kReplacement);
    pending_.clear();
    return out;
}

std::string toValidUtf8(std::string_view bytes) {
    Utf8StreamDecoder d;
    std::string out = d.feed(bytes);
    return out + d.finish();
}

}  // namespace velkarin::common

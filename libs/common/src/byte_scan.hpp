#pragma once
// Fast scans over text for the byte classes the JSON writer and the UTF-8 decoder stop at. Output
// text is long and mostly plain ASCII, so both look at 16 bytes at a time where the processor has
// SSE2 (every x86-64) and 8 at a time otherwise; the answers are exact either way.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velkarin::common::detail {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighs = kOnes * 0x80;

inline uint64_t loadWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

//! Index of the first flagged byte of a word loaded from memory (flags are high bits of bytes).
inline size_t firstFlagged(uint64_t bits) {
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<size_t>(std::countr_zero(bits)) / 8;
    return static_cast<size_t>(std::countl_zero(bits)) / 8;
}

//! The bytes of `w` a JSON string must escape (control characters, '"' and '\\'): the result has
//! the high bit of each such byte set and no other bit. Adding to a byte's low seven bits never
//! carries into the next byte, so the answer is exact.
inline uint64_t jsonEscapeBytes(uint64_t w) {
    constexpr uint64_t low7 = kOnes * 0x7f;
    // Bit 7 ends up set for a byte of at least 0x20 (its low bits plus 0x60 reach 0x80) or of 0x80
    // and above (its own bit).
    const uint64_t printable = (((w & low7) + kOnes * 0x60) | w) & kHighs;
    const auto differs = [&](unsigned char c) {
        const uint64_t x = w ^ (kOnes * c);
        return (((x & low7) + low7) | x) & kHighs;
    };
    return ~(printable & differs('"') & differs('\\')) & kHighs;
}

inline bool jsonNeedsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

//! Length of the start of `p[0..n)` that a JSON string can hold as it is.
inline size_t jsonPlainPrefix(const char* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  lastControl = _mm_set1_epi8(0x1f);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // A byte is a control character when its unsigned maximum with 0x1f is 0x1f.
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, lastControl), lastControl);
        const __m128i escape =
            _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (const int m = _mm_movemask_epi8(escape))
            return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(m)));
    }
#endif
    for (; i + 8 <= n; i += 8) {
        if (const uint64_t bits = jsonEscapeBytes(loadWord(p + i))) return i + firstFlagged(bits);
    }
    while (i < n && !jsonNeedsEscape(static_cast<unsigned char>(p[i]))) ++i;
    return i;
}

//! Length of the start of `p[0..n)` that is ASCII.
inline size_t asciiPrefix(const char* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 32 <= n; i += 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;  // the 8-byte steps find which one
    }
#endif
    for (; i + 8 <= n; i += 8) {
        if (const uint64_t bits = loadWord(p + i) & kHighs) return i + firstFlagged(bits);
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

}  // namespace velkarin::common::detail

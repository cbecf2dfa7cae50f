/*
 * Standard base64 with the '+' and '/' alphabet: encoding always pads to whole quads with '=',
 * decoding accepts padded or unpadded text, checks its length first and rejects any character
 * outside the alphabet.
 */
#include "velkarin/common/base64.hpp"

#include <array>
#include <cstdint>

namespace velkarin::common {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kInvalid = 0xFFFFFFFF;

// The 6-bit value of each character shifted into place for each of the four positions of a
// quad, so that a quad decodes with four loads and three ORs; kInvalid outside the alphabet (its
// high byte survives the ORs, which makes one test per quad enough).
struct Tables {
    std::array<std::array<uint32_t, 256>, 4> at{};
    constexpr Tables() {
        for (auto& t : at)
            for (auto& v : t) v = kInvalid;
        for (uint32_t i = 0; i < 64; ++i) {
            const auto c = static_cast<unsigned char>(kAlphabet[i]);
            at[0][c] = i << 18;
            at[1][c] = i << 12;
            at[2][c] = i << 6;
            at[3][c] = i;
        }
    }
};
constexpr Tables kTables;

inline uint32_t quad(const unsigned char* s) {
    return kTables.at[0][s[0]] | kTables.at[1][s[1]] | kTables.at[2][s[2]] | kTables.at[3][s[3]];
}

size_t unpadded(std::string_view text) {
    size_t end = text.size();
    // At most two '=' are stripped; any other '=' is an invalid character later.
    for (int pad = 0; pad < 2 && end > 0 && text[end - 1] == '='; ++pad) --end;
    return end;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    // Prefilled with '=', so padding needs no writes: 5 bytes give (5+2)/3*4 = 8 characters.
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0, o = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
        out[o] = kAlphabet[v >> 18];
        out[o + 1] = kAlphabet[(v >> 12) & 63];
        out[o + 2] = kAlphabet[(v >> 6) & 63];
        out[o + 3] = kAlphabet[v & 63];
    }
    if (const size_t rest = bytes.size() - i; rest > 0) {
        // One leftover byte 'M' gives v = 0x4D0000, hence "TQ" and two kept '='; two bytes give
        // three characters and one '='.
        const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
        out[o] = kAlphabet[v >> 18];
        out[o + 1] = kAlphabet[(v >> 12) & 63];
        if (rest == 2) out[o + 2] = kAlphabet[(v >> 6) & 63];
    }
    return out;
}

std::optional<size_t> base64DecodedSize(std::string_view text) {
    const size_t end = unpadded(text);
    // Padding is allowed only when the whole text is a multiple of four long.
    if (end < text.size() && text.size() % 4 != 0) return std::nullopt;  // padding ends a full quad
    // A single character in the last quad carries 6 bits, less than a byte.
    if (end % 4 == 1) return std::nullopt;
    // Example: "TWE=" leaves 3 characters, giving 0*3 + 2 = 2 bytes; "TWFu" gives 3.
    return end / 4 * 3 + (end % 4 == 0 ? 0 : end % 4 - 1);
}

bool base64DecodeInto(std::string_view text, char* out, size_t outSize) {
    const auto size = base64DecodedSize(text);
    // The caller's buffer must be exactly the decoded size.
    if (!size || *size != outSize) return false;
    const size_t end = unpadded(text);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    auto* o = reinterpret_cast<unsigned char*>(out);
    size_t i = 0;
    uint32_t bad = 0;
    for (; i + 4 <= end; i += 4, o += 3) {
        const uint32_t v = quad(s + i);
        // Invalid characters are only checked at the end, so `out` may be partly written when
        // false is returned.
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        o[1] = static_cast<unsigned char>(v >> 8);
        o[2] = static_cast<unsigned char>(v);
    }
    if (const size_t rest = end - i; rest > 0) {
        // 'A' has value 0, so the missing positions add no bits.
        unsigned char last[4] = {'A', 'A', 'A', 'A'};
        for (size_t k = 0; k < rest; ++k) last[k] = s[i + k];
        const uint32_t v = quad(last);
        bad |= v;
        o[0] = static_cast<unsigned char>(v >> 16);
        if (rest == 3) o[1] = static_cast<unsigned char>(v >> 8);
    }
    return (bad & 0xFF000000u) == 0;
}

}  // namespace velkarin::common

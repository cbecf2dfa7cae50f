/*
 * Checks the crypto helpers: base64 encoding and decodeBase64 on fixed vectors and on malformed
 * text, scryptKey against a reference vector, and AES-GCM sealing with keys from randomBytes,
 * where any changed input must make opening fail.
 */
#include "velkarin/common/crypto.hpp"
#include "velkarin/common/base64.hpp"

#include <gtest/gtest.h>

namespace velkarin::common {
namespace {

// Writes each byte as two lower-case hex digits, high nibble first, so derived keys can be
// compared as text.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string plain, encoded;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.encoded);
        EXPECT_EQ(decodeBase64(c.encoded), c.plain) << c.encoded;
    }
}

TEST(Base64, RefusesTextThatIsNotBase64) {
    // The inputs cover a truncated group, excess padding, a character outside the alphabet, data
    // after padding, a space, and padding at the start or in the middle.
    for (const std::string bad : {"Zm9vY", "Z===", "Zm9v!", "Zg==Zg==", "Zm 9v", "=Zm9", "Zm=v"})
        EXPECT_FALSE(decodeBase64(bad)) << bad;
}

TEST(Scrypt, MatchesTheReferenceVector) {
    // The published test vector of the scrypt paper (N 1024, r 8, p 16).
    auto key = scryptKey("password", "NaCl", 64, {.n = 1024, .r = 8, .p = 16});
    ASSERT_TRUE(key.ok()) << key.message();
    // Only the first 32 hex digits, that is the first 16 of the 64 key bytes, are compared.
    EXPECT_EQ(hex(*key).substr(0, 32), "fdbabe1c9d3472007856e7190d01e9fe");
}

TEST(AesGcm, SealsAndOpensAndRefusesAnyAlteration) {
    // A 32-byte key and a 12-byte IV, fresh on every run, so the test depends on no fixed key.
    const std::string key = randomBytes(32), iv = randomBytes(12);
    auto sealed = aesGcmSeal(key, iv, "gizli metin");
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(sealed->tag.size(), kGcmTagBytes);
    EXPECT_NE(sealed->ciphertext, "gizli metin");
    EXPECT_EQ(aesGcmOpen(key, iv, sealed->ciphertext, sealed->tag), "gizli metin");

    // Toggles the lowest bit of the first byte of a copy, so each check below changes exactly one
    // input by one bit.
    auto flip = [](std::string s) {
        s[0] = static_cast<char>(s[0] ^ 1);
        return s;
    };
    EXPECT_FALSE(aesGcmOpen(flip(key), iv, sealed->ciphertext, sealed->tag));
    EXPECT_FALSE(aesGcmOpen(key, flip(iv), sealed->ciphertext, sealed->tag));
    EXPECT_FALSE(aesGcmOpen(key, iv, flip(sealed->ciphertext), sealed->tag));
    EXPECT_FALSE(aesGcmOpen(key, iv, sealed->ciphertext, flip(sealed->tag)));
    // A tag missing its first byte is refused, just as a changed one is.
    EXPECT_FALSE(aesGcmOpen(key, iv, sealed->ciphertext, sealed->tag.substr(1)));
    // Sealing with a 31-byte key fails rather than producing output.
    EXPECT_FALSE(aesGcmSeal(key.substr(1), iv, "x").ok());
}

}  // namespace
}  // namespace velkarin::common

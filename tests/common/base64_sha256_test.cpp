/*
 * Checks the base64 encoder and the two-step decoder against fixed vectors, a round trip of every
 * byte value and a set of malformed inputs, and checks sha256Hex against fixed digests.
 */
#include <gtest/gtest.h>

#include <string>

#include "velkarin/common/base64.hpp"
#include "velkarin/common/sha256.hpp"

namespace velkarin::common {
namespace {

// Decoding takes two calls: base64DecodedSize checks the text and gives the byte count, then
// base64DecodeInto fills a buffer of exactly that size. A failure in either gives nullopt.
std::optional<std::string> decode(std::string_view text) {
    auto size = base64DecodedSize(text);
    if (!size) return std::nullopt;
    std::string out(*size, '\0');
    if (!base64DecodeInto(text, out.data(), out.size())) return std::nullopt;
    return out;
}

TEST(Base64, KnownTextsBothWays) {
    struct Case {
        std::string bytes, text;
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
        {std::string("\x00\x10\x83\x10\x51\x87", 6), "ABCDEFGH"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.text) << c.text;
        EXPECT_EQ(decode(c.text), c.bytes) << c.text;
    }
    EXPECT_EQ(decode("Zg"), "f");  // padding is optional
    EXPECT_EQ(decode("Zm8"), "fo");
}

TEST(Base64, EveryByteValueSurvivesARoundTrip) {
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // all holds 768 bytes, and cut runs from 765 to 768. The lengths leave remainders 0, 1, 2 and
    // 0 when divided by three, so both padded and unpadded endings are covered.
    for (size_t cut = all.size() - 3; cut <= all.size(); ++cut) {
        const std::string bytes = all.substr(0, cut);
        EXPECT_EQ(decode(base64Encode(bytes)), bytes);
    }
}

// The inputs cover impossible lengths, padding in the wrong place, characters outside the alphabet
// and embedded whitespace.
TEST(Base64, MalformedTextsAreRefused) {
    for (const char* text :
         {"Z", "Zm9vY", "Zm9v=", "Z===", "Zm=v", "Zm9v!A==", "Zm9\nvYg==", "Zm 9v", "Zm9vYg=-"})
        EXPECT_FALSE(decode(text).has_value()) << text;
    std::string out(3, '\0');
    EXPECT_FALSE(base64DecodeInto("Zm9v", out.data(), 2));  // the buffer must fit exactly
}

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million-byte input runs through many blocks, not just one.
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace velkarin::common

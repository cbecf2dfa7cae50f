#include "velkarin/common/utf8.hpp"

#include <gtest/gtest.h>

namespace velkarin::common {
namespace {

const std::string R = "\xEF\xBF\xBD";

// Feeds `text` in three chunks, as views or as strings the decoder may take over.
std::string decodeInThree(std::string_view text, size_t cut, size_t cut2, bool owned) {
    Utf8StreamDecoder d;
    const auto feed = [&](std::string_view part) { return owned ? d.feed(std::string(part)) : d.feed(part); };
    std::string out = feed(text.substr(0, cut));
    out += feed(text.substr(cut, cut2 - cut));
    out += feed(text.substr(cut2));
    return out + d.finish();
}

TEST(Utf8StreamDecoder, KeepsCharactersSplitAcrossChunks) {
    const std::string text = "aş€😀z";  // 1, 2, 3 and 4 byte characters
    for (bool owned : {false, true}) {
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            for (size_t cut2 = cut; cut2 <= text.size(); ++cut2)
                EXPECT_EQ(decodeInThree(text, cut, cut2, owned), text) << cut << "/" << cut2 << " " << owned;
        }
    }
}

TEST(Utf8StreamDecoder, ChunksOfAnyKindDecodeAlikeWhetherViewedOrTakenOver) {
    // Invalid bytes in the first, middle and last chunk, before and after cut-off characters.
    const std::string text = "ab\xFF ş\xE2\x82z €\xC0\xAF 😀\xF0\x9F tail\xE2";
    const std::string expected = toValidUtf8(text);
    ASSERT_EQ(expected, "ab" + R + " ş" + R + "z €" + R + R + " 😀" + R + " tail" + R);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        for (size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
            EXPECT_EQ(decodeInThree(text, cut, cut2, false), expected) << cut << "/" << cut2;
            EXPECT_EQ(decodeInThree(text, cut, cut2, true), expected) << cut << "/" << cut2;
        }
    }
}

TEST(Utf8StreamDecoder, ReplacesWhatCanNeverBeText) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"a\xFFz", "a" + R + "z"},
        {"\xC0\xAF", R + R},                  // overlong slash
        {"\xED\xA0\x80", R + R + R},          // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
        {"\xE2\x82", R},                      // cut off at the end of the stream
        {"\xE2\x82z", R + "z"},               // interrupted by a plain character
        {"ok", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(toValidUtf8(c.in), c.out) << c.in;
}

TEST(Utf8, CountsAndCutsOnCharacterBoundaries) {
    EXPECT_EQ(codePointCount(""), 0u);
    EXPECT_EQ(codePointCount("ağ😀"), 3u);
    EXPECT_EQ(cutToCodePoints("ağ😀x", 2), "ağ");
    EXPECT_EQ(cutToCodePoints("ağ😀x", 3), "ağ😀");
    EXPECT_EQ(cutToCodePoints("ağ", 10), "ağ");
    EXPECT_EQ(cutToCodePoints("abc", 0), "");
}

}  // namespace
}  // namespace velkarin::common

#include "velkarin/common/utf8.hpp"

#include <gtest/gtest.h>

namespace velkarin::common {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(Utf8StreamDecoder, KeepsCharactersSplitAcrossChunks) {
    const std::string text = "aş€😀z";  // 1, 2, 3 and 4 byte characters
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        for (size_t cut2 = cut; cut2 <= text.size(); ++cut2) {
            Utf8StreamDecoder d;
            std::string out = d.feed(std::string_view(text).substr(0, cut));
            out += d.feed(std::string_view(text).substr(cut, cut2 - cut));
            out += d.feed(std::string_view(text).substr(cut2));
            out += d.finish();
            EXPECT_EQ(out, text) << cut << "/" << cut2;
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

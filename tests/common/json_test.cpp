/*
 * Checks the JSON helpers. parseJson gives a result that is either a value or a refusal.
 * stringifyJson and stringifyJsonPretty write values back, and the member helpers read typed
 * fields of an object. Strings are checked both by round trip and against Boost.JSON's serializer.
 */
#include "velkarin/common/json.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velkarin::common {
namespace {

TEST(Json, PrettyPrintsLikeABrowserWithTwoSpaces) {
    // The number 3.0 comes back as 3 while 2.5 keeps its fraction, and empty arrays and objects
    // stay on one line as [] and {}.
    auto v = parseJson(R"({"a":1,"b":[],"c":{},"d":[true,null,"x"],"e":{"f":2.5,"g":3.0}})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(
        stringifyJsonPretty(*v),
        "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {},\n  \"d\": [\n    true,\n    null,\n    \"x\"\n  ],\n"
        "  \"e\": {\n    \"f\": 2.5,\n    \"g\": 3\n  }\n}");
}

TEST(Json, StringsAreEscapedExactlyAndReadBack) {
    // Escapes at every offset of the 8-byte scan, next to non-ASCII text.
    std::string all;
    for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
    all += "ş€😀\x7f";
    for (size_t pad = 0; pad < 9; ++pad) {
        const std::string text = std::string(pad, 'a') + all + std::string(pad, 'z');
        const std::string out = stringifyJson(json::value(text));
        auto back = parseJson(out);
        ASSERT_TRUE(back.ok()) << out;
        EXPECT_EQ(back->as_string(), text) << pad;
        // Any byte below 0x20 in the output would be a control character left unescaped, which the
        // round trip alone would not catch.
        for (char c : out) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << "raw control character";
    }
    EXPECT_EQ(stringifyJson(json::value("a\"b\\c\nd\x01")), R"("a\"b\\c\nd\u0001")");
    EXPECT_EQ(stringifyJson(json::parse(R"({"a":[1,-2,2.5,true,null,{}],"b":"x"})")),
              R"({"a":[1,-2,2.5,true,null,{}],"b":"x"})");
}

TEST(Json, StringsMatchTheReferenceWriterWhateverTheirMixOfEscapes) {
    // Random texts, from no escapes to nothing but escapes, long enough to outgrow the room first
    // set aside for escapes; Boost.JSON's own writer escapes the same way.
    std::mt19937 random(7);
    const std::string pieces[] = {"a", "line of text ", "\n", "\"", "\\", "\x01", "\x1f", "ş", "😀", "\t"};
    for (int escapesInTen : {0, 1, 5, 10}) {
        std::string text;
        while (text.size() < 200000) {
            // With escapesInTen at 5, about half the pieces come from indices 2 to 5 (newline,
            // quote, backslash, 0x01); each other piece is, by a coin toss, one of the two
            // multibyte pieces or one of the two ASCII ones.
            const bool escape = static_cast<int>(random() % 10) < escapesInTen;
            text +=
                escape ? pieces[2 + random() % 4] : pieces[random() % 2 ? 7 + random() % 2 : random() % 2];
        }
        for (size_t cut : {text.size(), size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{63}}) {
            const std::string part = text.substr(0, cut);
            EXPECT_EQ(stringifyJson(json::value(part)), json::serialize(json::string(part)))
                << escapesInTen << " " << cut;
        }
    }
}

TEST(Json, ParseErrorsAreValues) {
    for (const char* bad : {"", "{", "nul", "{\"a\":}", "[1,]"}) {
        EXPECT_FALSE(parseJson(bad).ok()) << bad;
    }
}

// Each accessor returns nullopt when the member is missing or of another JSON kind: the string "2"
// is no number and true is no string, while the integer 2 reads as 2.0.
TEST(Json, MembersOfTheRightKindOnly) {
    auto v = parseJson(R"({"s":"x","b":true,"n":2,"d":2.5,"wrong":"2"})");
    ASSERT_TRUE(v.ok());
    const auto& o = v->get_object();
    EXPECT_EQ(stringMember(o, "s"), "x");
    EXPECT_EQ(stringMember(o, "b"), std::nullopt);
    EXPECT_EQ(boolMember(o, "b"), true);
    EXPECT_EQ(numberMember(o, "n"), 2.0);
    EXPECT_EQ(numberMember(o, "d"), 2.5);
    EXPECT_EQ(numberMember(o, "wrong"), std::nullopt);
    EXPECT_EQ(numberMember(o, "missing"), std::nullopt);
}

}  // namespace
}  // namespace velkarin::common

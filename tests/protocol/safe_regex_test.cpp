/*
 * Checks validateSafeRegex against a table of patterns and the exact reason each refusal carries,
 * then checks that patterns the regex engine cannot compile are refused with a prefixed compiler
 * message. The order of the table shows which check wins when several apply. Emptiness and length
 * come before back-references, and back-references come before the backtracking shapes.
 */
#include "velkarin/protocol/safe_regex.hpp"

#include <gtest/gtest.h>

namespace velkarin::protocol {
namespace {

constexpr const char* kOk = nullptr;
constexpr const char* kBacktracking = "desen üstel geri izleme (ReDoS) riski taşıyor";
constexpr const char* kBackRef = "geri referans (\\1..\\9) güvenli olmadığı için desteklenmiyor";

TEST(SafeRegex, RefusesUnsafeShapesInOrder) {
    struct Case {
        std::string pattern;
        const char* reason;
    };
    const Case cases[] = {
        {"", "desen boş olamaz"},
        {"   \t", "desen boş olamaz"},
        {std::string(301, 'a'), "desen en fazla 300 karakter olabilir"},
        {std::string(300, 'a'), kOk},
        // Length counts characters: 300 Turkish letters are 600 bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 300; ++i) s += "ş";
             return s;
         }(),
         kOk},
        {R"((a)\1)", kBackRef},
        {R"((a)(b)\9)", kBackRef},
        // Length is checked before the back-reference.
        {std::string(300, 'a') + R"(\1)", "desen en fazla 300 karakter olabilir"},
        // A quantified group holding a quantifier.
        {"(a+)+", kBacktracking},
        {"(a*)*", kBacktracking},
        {"(ab{2,})?", kBacktracking},
        {"(x{1,3}y){2}", kBacktracking},
        // A quantified alternation.
        {"(a|b)*", kBacktracking},
        {"(a|aa)+", kBacktracking},
        {"(a|b){3,}", kBacktracking},
        {"(a|b)?", kOk},
        // A quantified character token quantified again.
        {R"(\d+*)", kBacktracking},
        {R"([a-z]+{2})", kBacktracking},
        {R"(.*+)", kBacktracking},
        // Two quantifiers in a row.
        {"a++", kBacktracking},
        {"a**", kBacktracking},
        {"a{2}+", kBacktracking},
        {"a{2,}*", kBacktracking},
        // Back-references are refused before the shapes.
        {R"((a+)+\1)", kBackRef},
        // Safe patterns, including the ones of the built-in rules.
        {R"(rm\s+-[a-z]*r[a-z]*f\s+(?:/|~|\.\.))", kOk},
        {R"(git\s+(?:commit|push)\b[^\n]*--no-verify\b)", kOk},
        {R"(\bconsole\.log\()", kOk},
        {R"(\.(?:ts|tsx|js|jsx|mjs|cjs)$)", kOk},
        {"DROP\\s+(?:TABLE|SCHEMA)\\b", kOk},
        {"^foo.*bar$", kOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        auto s = validateSafeRegex(c.pattern);
        if (c.reason) {
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.message(), c.reason);
        } else {
            EXPECT_TRUE(s.ok()) << s.message();
        }
    }
}

TEST(SafeRegex, UncompilablePatternsCarryTheCompilerMessage) {
    for (const char* bad : {"(", "[a-", "a{2,1}", "*a"}) {
        SCOPED_TRACE(bad);
        auto s = validateSafeRegex(bad);
        ASSERT_FALSE(s.ok());
        EXPECT_TRUE(s.message().starts_with("geçersiz regex: ")) << s.message();
        EXPECT_GT(s.message().size(), std::string("geçersiz regex: ").size());
    }
}

}  // namespace
}  // namespace velkarin::protocol

#include "velkarin/common/regex.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velkarin::common {
namespace {

struct MatchCase {
    const char* pattern;
    RegexOptions options;
    std::string subject;
    bool matches;
};

class RegexMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatches, AsExpected) {
    const auto& c = GetParam();
    const Regex re = Regex::trusted(c.pattern, c.options);
    EXPECT_EQ(re.test(c.subject), c.matches) << c.pattern << " on " << c.subject;
    const auto found = re.find(c.subject);
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_EQ(found->has_value(), c.matches);
}

constexpr RegexOptions kCaseless{.caseless = true};

INSTANTIATE_TEST_SUITE_P(
    Syntax, RegexMatches,
    ::testing::Values(
        // Lookahead, positive and negative.
        MatchCase{R"(\.env(?!\.example$))", {}, ".env.local", true},
        MatchCase{R"(\.env(?!\.example$))", {}, ".env.example", false},
        MatchCase{R"(foo(?=bar))", {}, "foobar", true}, MatchCase{R"(foo(?=bar))", {}, "foobaz", false},
        // \b is over ASCII word characters: a Turkish letter is not a word character, so it makes a
        // boundary next to "sil", while an ASCII letter does not.
        MatchCase{R"(\bsil\b)", {}, "dosyayı sil", true}, MatchCase{R"(\bsil\b)", {}, "şsilş", true},
        MatchCase{R"(\bsil\b)", {}, "ısil", true}, MatchCase{R"(\bsil\b)", {}, "silgi", false},
        MatchCase{R"(\bsil\b)", {}, "asil", false}, MatchCase{R"(\w)", {}, "çğış", false},
        MatchCase{R"(\s)", {}, "a\u00a0b", false},
        // Case folding covers letters beyond ASCII, both ways.
        MatchCase{"öde", kCaseless, "ÖDEME", true}, MatchCase{"GÖNDER", kCaseless, "gönder", true},
        MatchCase{"satın al", kCaseless, "SATIN AL", false},
        MatchCase{"satın al", kCaseless, "Satın Al", true}, MatchCase{"öde", {}, "ÖDE", false},
        // Anchors and the multiline and dotall options.
        MatchCase{"^b$", {}, "a\nb", false}, MatchCase{"^b$", {.multiline = true}, "a\nb", true},
        MatchCase{"a.b", {}, "a\nb", false}, MatchCase{"a.b", {.dotall = true}, "a\nb", true},
        // Escaped slashes and pipes as written in JavaScript-style tables.
        MatchCase{R"((^|\/)\.mcp\.json$)", {}, "repo/.mcp.json", true},
        MatchCase{R"(x\s*\|\s*sh)", {}, "curl x | sh", true},
        MatchCase{R"(x\s*\|\s*sh)", {}, "x sh", false}));

TEST(Regex, InvalidUtf8InTheSubjectNeverFailsAMatch) {
    const Regex re = Regex::trusted(R"(\brm\b)");
    const std::string subject = "\xff\xfe rm -rf x \xc3";  // stray bytes and a truncated sequence
    const auto found = re.find(subject);
    ASSERT_TRUE(found.ok()) << found.message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(subject.substr((*found)->begin, (*found)->end - (*found)->begin), "rm");
    EXPECT_FALSE(re.test("\xff\xfe"));
    EXPECT_TRUE(Regex::trusted("x", {.bounded = true}).test("\x80x"));
}

TEST(Regex, FindReportsByteOffsetsAndStartsAtFrom) {
    const Regex re = Regex::trusted("ş+");
    const std::string subject = "aşşbş";
    auto first = re.find(subject);
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ((*first)->begin, 1u);
    EXPECT_EQ((*first)->end, 5u);
    auto second = re.find(subject, (*first)->end);
    ASSERT_TRUE(second.ok() && second->has_value());
    EXPECT_EQ((*second)->begin, 6u);
    auto none = re.find(subject, subject.size());
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    auto past = re.find(subject, subject.size() + 10);
    ASSERT_TRUE(past.ok());
    EXPECT_FALSE(past->has_value());
}

TEST(Regex, FromInsideACharacterIsNotAnError) {
    const Regex re = Regex::trusted("b");
    const std::string subject = "şb";
    auto found = re.find(subject, 1);  // the middle of the two-byte "ş"
    ASSERT_TRUE(found.ok()) << found.message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->begin, 2u);
}

TEST(Regex, EmptySubjectWithoutStorage) {
    // An empty view may carry a null data pointer; it is still a subject that "^$" matches.
    for (const bool bounded : {false, true}) {
        const Regex re = Regex::trusted("^$", {.bounded = bounded});
        EXPECT_TRUE(re.test(std::string_view{}));
        EXPECT_FALSE(Regex::trusted("a", {.bounded = bounded}).test(std::string_view{}));
    }
}

TEST(Regex, CompileErrorsCarryTheMessageAndOffset) {
    struct Bad {
        const char* pattern;
        const char* offset;
    };
    for (const Bad& bad : {Bad{"(abc", "(at 4)"}, Bad{"ab[c", "(at 4)"}, Bad{"a{2,1}", "(at 5)"},
                           Bad{"x(?<n>a)(?<n>b)", "(at 13)"}, Bad{"\\", "(at 1)"}}) {
        const auto r = Regex::compile(bad.pattern);
        ASSERT_FALSE(r.ok()) << bad.pattern;
        EXPECT_NE(r.message().find(bad.offset), std::string::npos) << bad.pattern << ": " << r.message();
        EXPECT_GT(r.message().size(), std::string(bad.offset).size() + 5)
            << "no PCRE2 wording: " << r.message();
    }
    EXPECT_THROW((void)Regex::trusted("(abc"), std::logic_error);
}

TEST(Regex, InvalidUtf8InThePatternIsACompileError) {
    const auto r = Regex::compile("a\xff");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.message().find("(at 1)"), std::string::npos) << r.message();
}

TEST(Regex, BoundedPatternStopsCatastrophicBacktrackingWithAnError) {
    const auto re = Regex::compile("(a+)+$", {.bounded = true});
    ASSERT_TRUE(re.ok()) << re.message();
    const std::string subject = std::string(40, 'a') + "b";  // 2^40 ways to split the run of a's
    const auto found = re->find(subject);
    ASSERT_FALSE(found.ok());
    EXPECT_FALSE(found.message().empty());
    EXPECT_FALSE(re->test(subject));  // a cut-off match counts as none
    // The limits leave ordinary work alone.
    EXPECT_TRUE(re->test(std::string(40, 'a')));
    EXPECT_TRUE(Regex::trusted("b$", {.bounded = true}).test(std::string(100000, 'a') + "b"));
}

TEST(Regex, BoundedPatternStopsDeepRecursionWithAnError) {
    // Each repetition of a group with an alternative keeps a backtracking frame.
    const auto re = Regex::compile("(?:a|b)*c", {.bounded = true});
    ASSERT_TRUE(re.ok());
    const auto found = re->find(std::string(100000, 'a') + "c");
    EXPECT_FALSE(found.ok());
    EXPECT_TRUE(re->test(std::string(100, 'a') + "c"));
}

TEST(Regex, NegatedAsciiClassesCrossNonAsciiCharacters) {
    // "ş" is neither blank, digit nor word character in ASCII terms.
    struct Row {
        const char* pattern;
        size_t end;
    };
    const std::string subject = "x=ş1 kalan";
    for (const bool caseless : {false, true}) {
        for (const bool bounded : {false, true}) {
            for (const Row& r : {Row{R"(=\S*)", 5}, Row{R"(=\S+)", 5}, Row{R"(=\D*)", 4}, Row{R"(=\W*)", 4},
                                 Row{R"(=[^\s]*)", 5}, Row{R"(=\S?)", 4}}) {
                const Regex re = Regex::trusted(r.pattern, {.caseless = caseless, .bounded = bounded});
                const auto found = re.find(subject);
                ASSERT_TRUE(found.ok() && found->has_value()) << r.pattern;
                EXPECT_EQ((*found)->begin, 1u) << r.pattern;
                EXPECT_EQ((*found)->end, r.end)
                    << r.pattern << " caseless=" << caseless << " bounded=" << bounded;
            }
        }
    }
}

TEST(Regex, TrustedPatternsHandleLongSubjects) {
    // Our own tables run over commands and texts of any length without failing.
    const Regex re = Regex::trusted(R"(\bfind\b[^;&|]*\s-delete\b)", kCaseless);
    EXPECT_TRUE(re.test("find " + std::string(1 << 20, 'x') + " -delete"));
    const Regex alt = Regex::trusted(R"((?:a|b)*c)");
    const auto found = alt.find(std::string(1 << 16, 'a') + "c");  // one backtracking frame per letter
    ASSERT_TRUE(found.ok()) << found.message();
    EXPECT_TRUE(found->has_value());
}

}  // namespace
}  // namespace velkarin::common

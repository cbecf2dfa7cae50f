#include "velkarin/protocol/refusal_sanitizer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velkarin::protocol {
namespace {

TEST(SanitizeAgentRefusal, Cases) {
    struct Row {
        std::string in;
        std::string out;
    };
    const Row rows[] = {
        {"VELKARIN_SKIP=1 ile yeniden dene", "[kısıtlı-bayrak] ile yeniden dene"},
        {"git commit --no-verify -m x", "git commit [kısıtlı-bayrak] -m x"},
        {"claude --dangerously-skip-permissions -p x", "claude [kısıtlı-bayrak] -p x"},
        {"velkarin_skip_hooks=yes", "[kısıtlı-bayrak]"},
        {"ECC_OFF= x", "[kısıtlı-bayrak] x"},
        {"DIREDUZAZ_A=1;RUZE_B=2", "[kısıtlı-bayrak]"},
        {"x VELKARIN_A=1  VELKARIN_B=2 y", "x [kısıtlı-bayrak] [kısıtlı-bayrak] y"},
        {"VELKARIN_X=ş1 kalan", "[kısıtlı-bayrak] kalan"},
        {"--NO-VERIFY", "[kısıtlı-bayrak]"},
        {"--no-verify-hooks", "[kısıtlı-bayrak]-hooks"},
        // Left alone: no word start, no assignment, a longer flag.
        {"MYVELKARIN_SKIP=1", "MYVELKARIN_SKIP=1"},
        {"VELKARIN_SKIP açık", "VELKARIN_SKIP açık"},
        {"VELKARIN=1", "VELKARIN=1"},
        {"--no-verifyx", "--no-verifyx"},
        // Blanks: runs of spaces and tabs become one space; line breaks stay; the ends are trimmed.
        {"  a \t\t b  ", "a b"},
        {"a\tb", "a\tb"},
        {"a  \n  b", "a \n b"},
        {"\n  Sert sınır (silme): kullanıcı onayı gerekli.\n",
         "Sert sınır (silme): kullanıcı onayı gerekli."},
        {"", ""},
        {" \t ", ""},
        // Stray bytes do not stop the replacement.
        {"\xff VELKARIN_X=1", "\xff [kısıtlı-bayrak]"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(sanitizeAgentRefusal(r.in), r.out) << r.in;
    }
}

TEST(SanitizeAgentRefusal, LongTexts) {
    const std::string filler(100000, 'a');
    EXPECT_EQ(sanitizeAgentRefusal(filler + " VELKARIN_T=1 " + filler),
              filler + " [kısıtlı-bayrak] " + filler);
}

}  // namespace
}  // namespace velkarin::protocol

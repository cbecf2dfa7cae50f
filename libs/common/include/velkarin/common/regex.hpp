#pragma once
// Regular expressions on PCRE2 in UTF-8 mode. Patterns are written in the usual Perl/JavaScript
// syntax (lookahead, \b over ASCII word characters). Invalid UTF-8 in a subject never fails a match.
//
// Trusted patterns (our own tables) are compiled once. Untrusted patterns (rules sent by the panel
// or found in files) use `bounded`: their matching is cut off after a fixed amount of work, so no
// pattern can stall the event loop; a cut-off match is reported as an error.
//
// Matching always runs on PCRE2's interpreter, never its JIT: with invalid-UTF matching on, the JIT
// of PCRE2 10.42 lets negated ASCII classes (\S, \D, \W) stop at every non-ASCII character, so
// "=\S*" would end a "VELKARIN_X=ş1" match after the "=". The interpreter also keeps its
// backtracking frames on the heap, where a long subject cannot exhaust a fixed JIT stack.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/result.hpp"

struct pcre2_real_code_8;

namespace velkarin::common {

struct RegexOptions {
    bool caseless = false;   //!< "i": Unicode-aware case folding
    bool multiline = false;  //!< "m": ^ and $ match at line breaks
    bool dotall = false;     //!< "s": . matches a line break
    bool bounded = false;    //!< untrusted pattern: match and depth limits
};

struct RegexMatch {
    size_t begin = 0;  //!< byte offset of the match in the subject
    size_t end = 0;    //!< byte offset one past the match
};

class Regex {
  public:
    //! Work limits of bounded patterns (PCRE2 match and depth limits).
    static constexpr uint32_t kBoundedMatchLimit = 200000;
    static constexpr uint32_t kBoundedDepthLimit = 2000;

    //! Compiles `pattern`; the error is PCRE2's message with the offset of the fault.
    static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});

    //! Compiles a pattern of our own source; a pattern that does not compile is a programmer error.
    static Regex trusted(std::string_view pattern, RegexOptions options = {});

    //! The first match at or after `from`, nothing when none; an error only when a bounded
    //! pattern ran out of its work limit (or PCRE2 failed otherwise).
    Result<std::optional<RegexMatch>> find(std::string_view subject, size_t from = 0) const;

    //! Whether the pattern matches anywhere in `subject`; a match cut off by the limits counts
    //! as no match.
    bool test(std::string_view subject) const;

    //! The groups of the first match in `subject` (index 0: the whole match); a group that took
    //! no part in it is nothing. Nothing when there is no match (a cut-off match counts as none).
    std::optional<std::vector<std::optional<std::string_view>>> captures(std::string_view subject) const;

    const std::string& pattern() const { return pattern_; }

  private:
    Regex(std::shared_ptr<pcre2_real_code_8> code, std::string pattern, bool bounded)
        : code_(std::move(code)), pattern_(std::move(pattern)), bounded_(bounded) {}

    std::shared_ptr<pcre2_real_code_8> code_;
    std::string pattern_;
    bool bounded_ = false;
};

}  // namespace velkarin::common

#include "velkarin/protocol/safe_regex.hpp"

#include "velkarin/common/regex.hpp"
#include "velkarin/common/utf8.hpp"
#include "wire_texts.hpp"

namespace velkarin::protocol {

namespace {

bool isBlank(std::string_view s) {
    for (char c : s) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    }
    return true;
}

const common::Regex& backReference() {
    static const auto re = common::Regex::trusted(R"(\\[1-9])");
    return re;
}

const common::Regex* const* backtrackingShapes() {
    static const common::Regex quantifiedGroupWithQuantifier =
        common::Regex::trusted(R"(\([^)]*(?:\+|\*|\{\d+,?\d*\})[^)]*\)(?:\+|\*|\?|\{\d+,?\d*\}))");
    static const common::Regex quantifiedAlternation =
        common::Regex::trusted(R"(\([^)]*\|[^)]*\)(?:\+|\*|\{\d+,?\d*\}))");
    static const common::Regex requantifiedToken =
        common::Regex::trusted(R"((?:\\[wdsWDS]|\[[^\]]+\]|\.)(?:\+|\*)\)?(?:\+|\*|\{\d+,?\d*\}))");
    static const common::Regex doubleQuantifier =
        common::Regex::trusted(R"((?:\+\+|\*\*|\{\d+,?\d*\}\+|\{\d+,?\d*\}\*))");
    static const common::Regex* const shapes[] = {&quantifiedGroupWithQuantifier, &quantifiedAlternation,
                                                  &requantifiedToken, &doubleQuantifier, nullptr};
    return shapes;
}

}  // namespace

common::Status validateSafeRegex(std::string_view pattern) {
    if (isBlank(pattern)) return common::fail(std::string(texts::kRegexEmpty));
    if (common::codePointCount(pattern) > MAX_REGEX_LENGTH)
        return common::fail(texts::regexTooLong(MAX_REGEX_LENGTH));
    if (backReference().test(pattern)) return common::fail(std::string(texts::kRegexBackReference));
    for (auto shape = backtrackingShapes(); *shape; ++shape) {
        if ((*shape)->test(pattern)) return common::fail(std::string(texts::kRegexBacktracking));
    }
    auto compiled = common::Regex::compile(pattern, {.caseless = true, .bounded = true});
    if (!compiled) return common::fail(texts::regexInvalid(compiled.message()));
    return common::Ok{};
}

}  // namespace velkarin::protocol

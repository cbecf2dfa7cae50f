#define PCRE2_CODE_UNIT_WIDTH 8
#include "velkarin/common/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

namespace velkarin::common {

namespace {

std::string pcreMessage(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    return n < 0 ? "PCRE2 error " + std::to_string(code) : std::string(reinterpret_cast<char*>(buf));
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* md) const { pcre2_match_data_free(md); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* mc) const { pcre2_match_context_free(mc); }
};

pcre2_match_context* boundedContext() {
    // One context for all bounded matches; the node matches on one thread at a time per caller,
    // and a context is only read during a match.
    static std::unique_ptr<pcre2_match_context, MatchContextDeleter> ctx([] {
        pcre2_match_context* mc = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(mc, Regex::kBoundedMatchLimit);
        pcre2_set_depth_limit(mc, Regex::kBoundedDepthLimit);
        return mc;
    }());
    return ctx.get();
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dotall) flags |= PCRE2_DOTALL;
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                                     &err, &offset, nullptr);
    if (!code) return fail(pcreMessage(err) + " (at " + std::to_string(offset) + ")");
    return Regex(std::shared_ptr<pcre2_code>(code, pcre2_code_free), std::string(pattern), options.bounded);
}

Regex Regex::trusted(std::string_view pattern, RegexOptions options) {
    auto r = compile(pattern, options);
    if (!r) throw std::logic_error("bad built-in pattern " + std::string(pattern) + ": " + r.message());
    return std::move(r).value();
}

Result<std::optional<RegexMatch>> Regex::find(std::string_view subject, size_t from) const {
    if (from > subject.size()) return std::optional<RegexMatch>{};
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               from, 0, md.get(), bounded_ ? boundedContext() : nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::optional<RegexMatch>{};
    if (rc < 0) return fail(pcreMessage(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    return std::optional<RegexMatch>{RegexMatch{ov[0], ov[1]}};
}

std::optional<std::vector<std::optional<std::string_view>>> Regex::captures(std::string_view subject) const {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(
        pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                               0, md.get(), bounded_ ? boundedContext() : nullptr);
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
    const uint32_t groups = pcre2_get_ovector_count(md.get());
    std::vector<std::optional<std::string_view>> out(groups);
    for (uint32_t i = 0; i < groups && i < static_cast<uint32_t>(rc); ++i) {
        if (ov[2 * i] == PCRE2_UNSET) continue;
        out[i] = subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    }
    return out;
}

bool Regex::test(std::string_view subject) const {
    auto r = find(subject);
    return r.ok() && r->has_value();
}

}  // namespace velkarin::common

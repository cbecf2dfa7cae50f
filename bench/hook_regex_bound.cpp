// How long the node's bounded regular expression matching can take on the largest value a rule sees
// (64 Ki characters), for patterns that pass the safe-regex check. The work limit of bounded
// matching is what keeps a rule within its time budget; these cases show where it lands: ordinary
// misses, a match found late, and patterns that run into the limit and are cut off.
#include <benchmark/benchmark.h>

#include <string>

#include "hooks/hook_evaluate.hpp"

namespace {

using velkarin::node_core::MAX_INPUT_CHARS;
using velkarin::node_core::testNodeRegexSandboxed;

std::string repeated(std::string_view unit) {
    std::string s;
    while (s.size() < MAX_INPUT_CHARS) s += unit;
    s.resize(MAX_INPUT_CHARS);
    return s;
}

struct Case {
    const char* pattern;
    std::string input;
};

const Case& caseAt(int64_t i) {
    static const Case cases[] = {
        {R"(git\s+(?:commit|push)\b[^\n]*--no-verify\b)", repeated("git commit -m 'a' ")},
        {R"(\bconsole\.log\()", repeated("const value = compute(input);\n")},
        {R"(a.*b.*c.*d)", "d" + repeated("abc")},
        {R"(\w.*\w.*\w.*\w.*z)", "zd" + repeated("ab c")},
        {R"(\b\w+\b\d)", repeated("word ")},
        {R"(^.*$x)", repeated("line\n")},
    };
    return cases[i];
}

void BM_BoundedMatch(benchmark::State& state) {
    const Case& c = caseAt(state.range(0));
    bool timedOut = false;
    for (auto _ : state) {
        auto r = testNodeRegexSandboxed(c.pattern, c.input);
        timedOut = r.timedOut;
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::string(c.pattern) + (timedOut ? " (cut off)" : ""));
}
BENCHMARK(BM_BoundedMatch)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

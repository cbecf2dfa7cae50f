// Verification recipes with real commands in real folders.
#include <gtest/gtest.h>

#include <fstream>

#include "process_support.hpp"
#include "test_support.hpp"
#include "velkarin/protocol/command_classify.hpp"
#include "verify/diagnostics.hpp"
#include "verify/verify_run.hpp"

namespace velkarin::node_core {
namespace {

using protocol::VerifyStatus;
using testing::TempDir;

// Runs verification calls for agent folder "atlas" with path "app" under a temporary root. The
// constructor creates that folder first.
class Verify : public ::testing::Test {
  protected:
    Verify() { std::filesystem::create_directories(root / "atlas" / "app"); }

    // Drives runVerify to completion on the fixture's io_context. Returns the result, or an empty
    // result plus a test failure when the call itself errors.
    protocol::VerifyResult run(std::vector<protocol::VerifyStep> steps,
                               std::optional<std::string> path = "app") {
        protocol::VerifyCall call{"atlas", path, std::move(steps)};
        std::optional<protocol::VerifyResult> out;
        std::string error;
        testing::runUntilIdle(io, [&]() -> asio::awaitable<void> {
            VerifyOptions options{root.path(), cancel.signal(), common::currentEnvironment()};
            auto r = co_await runVerify(call, std::move(options));
            if (r)
                out = std::move(r).value();
            else
                error = r.message();
        });
        if (!out) ADD_FAILURE() << error;
        return out.value_or(protocol::VerifyResult{});
    }
    // Same as run, but returns the call's error message, or "succeeded" if it did not fail. Used
    // for checks that stop the whole call before any step runs.
    std::string fails(std::vector<protocol::VerifyStep> steps, std::optional<std::string> path = "app") {
        protocol::VerifyCall call{"atlas", path, std::move(steps)};
        std::string error;
        testing::runUntilIdle(io, [&]() -> asio::awaitable<void> {
            VerifyOptions options{root.path(), cancel.signal(), common::currentEnvironment()};
            auto r = co_await runVerify(call, std::move(options));
            error = r ? "succeeded" : r.message();
        });
        return error;
    }
    // Builds a command step titled "Adım " plus its id, which is the text error messages quote.
    static protocol::VerifyStep step(std::string id, std::string run, std::optional<int> timeout = {},
                                     std::optional<std::string> cwd = {}) {
        return {id, "Adım " + id, std::move(run), std::move(cwd), timeout, "command"};
    }

    asio::io_context io;
    TempDir root;
    // Lets a test abort a running verification. Its signal is passed into every call.
    common::AbortController cancel;
};

TEST_F(Verify, StopsAtTheFirstFailedStepAndSkipsTheRest) {
    auto r = run(
        {step("one", "echo ok; pwd"), step("two", "echo broken >&2; exit 4"), step("three", "echo never")});
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.steps.size(), 3u);
    EXPECT_EQ(r.steps[0].status, VerifyStatus::Passed);
    EXPECT_EQ(r.steps[0].exitCode, 0);
    // Steps run in the call's folder, so pwd prints root/atlas/app. The tail has its trailing
    // newline trimmed.
    EXPECT_EQ(r.steps[0].tail, "ok\n" + (root / "atlas" / "app").string());
    EXPECT_EQ(r.steps[1].status, VerifyStatus::Failed);
    EXPECT_EQ(r.steps[1].exitCode, 4);
    // Output on stderr is captured in the tail too.
    EXPECT_EQ(r.steps[1].tail, "broken");
    EXPECT_EQ(r.steps[2].status, VerifyStatus::Skipped);
    // A skipped step has zero duration, no exit code and an empty tail.
    EXPECT_EQ(r.steps[2].durationMs, 0);
    EXPECT_FALSE(r.steps[2].exitCode);
    EXPECT_TRUE(r.steps[2].tail.empty());

    // The step's environment sets CI and FORCE_COLOR, so their echoed concatenation is "10".
    auto env = run({step("env", "echo $CI$FORCE_COLOR")});
    EXPECT_TRUE(env.ok);
    EXPECT_EQ(env.steps[0].tail, "10");
}

// When a failed step's output holds compiler diagnostics, the tail includes their summary.
TEST_F(Verify, ACompilerErrorIsSummarised) {
    root.write("atlas/app/bad.c", "int main(void) { return undefined_name; }\n");
    auto r = run({step("build", "cc -c bad.c -o /dev/null")});
    ASSERT_EQ(r.steps[0].status, VerifyStatus::Failed);
    EXPECT_NE(r.steps[0].tail.find("Kod tanıları: 1 hata, 0 uyarı\n- [ERROR] bad.c:1:"), std::string::npos)
        << r.steps[0].tail;
}

// A missing call path or one that leaves the agent folder fails the call. So does a step whose
// command is refused by classifyCommand, and that step never runs.
TEST_F(Verify, FoldersStayInsideTheAgentsFolder) {
    EXPECT_EQ(fails({step("a", "true")}, "missing"),
              "klasör yok: missing (ajan klasörü " + (root / "atlas").string() + ")");
    EXPECT_EQ(fails({step("a", "true")}, "../other"), "klasör ajan çalışma klasörünün dışında: ../other");
    EXPECT_EQ(fails({step("a", "rm -rf x")}), "\"Adım a\" adımı sert sınıra takılıyor (" +
                                                  protocol::classifyCommand("rm -rf x").reason.value_or("") +
                                                  "); koşulmadı");
    // A step cwd that does not exist, resolved below the call path, only marks that step as Error.
    // The later steps are skipped.
    auto r = run({step("a", "true", {}, "nope"), step("b", "true")});
    EXPECT_EQ(r.steps[0].status, VerifyStatus::Error);
    EXPECT_TRUE(r.steps[0].tail.starts_with("klasör yok: app/nope")) << r.steps[0].tail;
    EXPECT_EQ(r.steps[1].status, VerifyStatus::Skipped);
}

// The step's background sleep records its pid so the test can check it after the step's timeout.
TEST_F(Verify, ATimedOutStepHasItsWholeProcessGroupKilled) {
    auto r = run(
        {step("slow", "sleep 1000 & echo $! > bg.pid; echo started; sleep 1000", 1), step("after", "true")});
    ASSERT_EQ(r.steps[0].status, VerifyStatus::Timeout);
    EXPECT_FALSE(r.steps[0].exitCode);
    EXPECT_EQ(r.steps[0].tail, "started");
    EXPECT_EQ(r.steps[1].status, VerifyStatus::Skipped);
    std::ifstream in(root / "atlas/app/bg.pid");
    pid_t bg = 0;
    in >> bg;
    ASSERT_GT(bg, 0);
    auto stat = testing::procStat(bg);
    // The process may be gone or still a zombie, but it must not be running.
    EXPECT_TRUE(!stat || stat->state == 'Z') << "the step's background process survived";
}

// Even after a successful step, a background child it started does not outlive it.
TEST_F(Verify, AFinishedStepLeavesNothingRunningBehind) {
    auto r = run({step("bg", "sleep 1000 & echo $! > bg.pid; echo done")});
    EXPECT_EQ(r.steps[0].status, VerifyStatus::Passed);
    std::ifstream in(root / "atlas/app/bg.pid");
    pid_t bg = 0;
    in >> bg;
    auto stat = testing::procStat(bg);
    EXPECT_TRUE(bg > 0 && (!stat || stat->state == 'Z'));
}

// The cancel fires 300 ms in, while the first step sleeps. The running step is reported as
// Skipped, not Failed.
TEST_F(Verify, CancellationSkipsTheRunningStepAndTheRest) {
    asio::steady_timer later(io, std::chrono::milliseconds(300));
    later.async_wait([this](auto) { cancel.abort(); });
    auto r = run({step("a", "sleep 1000"), step("b", "true")});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.steps[0].status, VerifyStatus::Skipped);
    EXPECT_EQ(r.steps[1].status, VerifyStatus::Skipped);
}

// About 1 GiB of output must not be held in full. Only its tail survives, marked with a leading
// ellipsis.
TEST_F(Verify, AGigabyteOfOutputKeepsOnlyItsTail) {
    auto r = run({step("flood", "head -c 1073741824 /dev/zero | tr '\\0' 'a'; printf 'şon'", 600)});
    ASSERT_EQ(r.steps[0].status, VerifyStatus::Passed);
    EXPECT_TRUE(r.steps[0].tail.starts_with("…"));
    EXPECT_TRUE(r.steps[0].tail.ends_with("aşon"));
    // The 3 allows for the UTF-8 bytes of the leading ellipsis.
    EXPECT_LE(r.steps[0].tail.size(), protocol::VERIFY_TAIL_BYTES + 3);
}

// The tail cut is moved to a character boundary. The last 4096 bytes would begin in the middle of
// a two-byte character, so only 4095 bytes follow the ellipsis.
TEST(TailBytes, KeepsWholeCharacters) {
    EXPECT_EQ(tailBytes("short", 4096), "short");
    std::string big;
    for (int i = 0; i < 500000; ++i) big += "ş";  // two bytes each
    big += "x";
    const std::string tail = tailBytes(big, 4096);
    EXPECT_TRUE(tail.starts_with("…ş"));
    EXPECT_EQ(tail.size(), std::string("…").size() + 4095);
    EXPECT_TRUE(tail.ends_with("şx"));
}

// Covers four shapes: a path with a parenthesised line and column; a file name line followed by
// indented line:column entries; path:line[:column]: severity: message; and a severity[code] line
// followed by a "-->" location. Exact repeats are dropped.
TEST(Diagnostics, FourFormatsDeduplicated) {
    const std::string output =
        "src/a.ts(3,7): error TS2322: Type 'x' is wrong.\n"
        "\n"
        "/p/src/b.js\n"
        "  10:5  error    Unexpected var  no-var\n"
        "  11:1  warning  Missing semicolon\n"
        "\n"
        "src/c.py:4:2: error: bad thing\n"
        "src/c.py:9: warning: meh\n"
        "src/c.py:4:2: error: bad thing\n"
        "error[E0308]: mismatched types\n"
        "  --> src/main.rs:2:5\n"
        "warning: unused\n"
        "--> src/lib.rs:1:1\n";
    const auto d = parseDiagnostics(output);
    // Rule names are appended in parentheses and codes are prefixed with a colon. A missing column
    // stays empty.
    const std::vector<Diagnostic> expected = {
        {"src/a.ts", 3, 7, true, "TS2322: Type 'x' is wrong."},
        {"/p/src/b.js", 10, 5, true, "Unexpected var (no-var)"},
        {"/p/src/b.js", 11, 1, false, "Missing semicolon"},
        {"src/c.py", 4, 2, true, "bad thing"},
        {"src/c.py", 9, std::nullopt, false, "meh"},
        {"src/main.rs", 2, 5, true, "E0308: mismatched types"},
        {"src/lib.rs", 1, 1, false, "unused"},
    };
    EXPECT_EQ(d, expected);
}

// Eight diagnostics, seven of them errors. The first has no column, so it is shown as "f.ts:1".
TEST(Diagnostics, SummaryShowsFiveAndCountsTheRest) {
    std::vector<Diagnostic> d;
    for (int i = 1; i <= 8; ++i)
        d.push_back({"f.ts", i, i == 1 ? std::nullopt : std::optional<int>(2), i != 8, "m"});
    const std::string s = formatDiagnosticsSummary(d);
    EXPECT_TRUE(
        s.starts_with("Kod tanıları: 7 hata, 1 uyarı\n- [ERROR] f.ts:1 — m\n- [ERROR] f.ts:2:2 — m\n"))
        << s;
    // Only five are listed, and the remaining three are counted in one closing line. An empty list
    // gives an empty summary.
    EXPECT_TRUE(s.ends_with("\n... ve 3 diğer tanı.")) << s;
    EXPECT_EQ(formatDiagnosticsSummary({}), "");
}

}  // namespace
}  // namespace velkarin::node_core

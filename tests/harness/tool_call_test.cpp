// One local tool call between its hook checks, and run_command with real child processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>

#include "harness/local_tools.hpp"
#include "harness/run_command.hpp"
#include "harness_support.hpp"
#include "hooks/hook_rule.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node::harness {
namespace {

using namespace std::chrono_literals;

// Drives single local tool calls through a ToolBench and checks the hook rules parsed from JSON
// around each one: a block rule replaces the output and stops the tool's effect, warn rules are
// appended to the result and echoed to stderr, and the built-in rules apply with no settings at
// all. The RunCommand tests start real shell children. They check output order, the OUTPUT_MAX
// character cap, environment filtering, start failures, and that the whole process group is gone
// after the time limit or an abort. hooksFrom parses rule JSON, records a test failure when
// parsing fails and then falls back to empty settings.
node_core::HookSettings hooksFrom(std::string_view text) {
    auto settings = node_core::hookSettingsFromJson(json::parse(text));
    EXPECT_TRUE(settings) << settings.message();
    return settings ? *settings : node_core::HookSettings{};
}

const char* const kRules = R"({"rules":[
  {"id":"komut-yasak","name":"Yasak komut","event":"bash","action":"block",
   "conditions":[{"field":"command","operator":"contains","pattern":"yasakli"}],"message":"Bu komut yasak."},
  {"id":"komut-uyari","name":"Komut uyarısı","event":"bash","action":"warn",
   "conditions":[{"field":"command","operator":"contains","pattern":"echo"}],"message":"echo görüldü."},
  {"id":"todo-uyari","name":"TODO uyarısı","event":"file","action":"warn",
   "conditions":[{"field":"content","operator":"contains","pattern":"TODO"}],"message":"TODO kalmış."}]})";

TEST(LocalToolCall, ABlockingRuleStopsTheToolAndReportsItsWarnings) {
    ToolBench bench;
    bench.run.hooks = hooksFrom(kRules);
    // The command would create 'ran' before echoing. The file's absence shows that the block is
    // decided before the shell starts.
    const std::string out = bench.call("run_command", {{"command", "touch ran; echo yasakli"}});
    EXPECT_EQ(out, "ENGELLENDİ (Hookify): [komut-yasak] Bu komut yasak.");
    EXPECT_FALSE(fs::exists(bench.work / "ran"));
    // The output is only the block message, yet the warn rule matched in the same check still
    // reaches stderr.
    EXPECT_EQ(bench.stderrTexts,
              (std::vector<std::string>{"[hookify:uyarı] Komut uyarısı: echo görüldü.\n"}));
}

TEST(LocalToolCall, WarningsFollowTheOutputAndGoToStderr) {
    ToolBench bench;
    bench.run.hooks = hooksFrom(kRules);
    EXPECT_EQ(bench.call("write_file", {{"path", "a.txt"}, {"content", "TODO: bitir"}}),
              "yazıldı: a.txt (11 bayt)\n\n[hookify-uyarı]\n- TODO uyarısı: TODO kalmış.");
    ASSERT_FALSE(bench.stderrTexts.empty());
    EXPECT_EQ(bench.stderrTexts.back(), "[hookify:uyarı] TODO uyarısı: TODO kalmış.\n");

    bench.stderrTexts.clear();
    // For run_command the warning block comes after the exit-code trailer.
    EXPECT_EQ(bench.call("run_command", {{"command", "echo merhaba"}}),
              "merhaba\n\n[çıkış kodu 0]\n\n[hookify-uyarı]\n- Komut uyarısı: echo görüldü.");
    EXPECT_EQ(bench.stderrTexts,
              (std::vector<std::string>{"[hookify:uyarı] Komut uyarısı: echo görüldü.\n"}));

    bench.stderrTexts.clear();
    // Content that matches no rule yields the bare result and no stderr line.
    EXPECT_EQ(bench.call("write_file", {{"path", "b.txt"}, {"content", "temiz"}}), "yazıldı: b.txt (5 bayt)");
    EXPECT_TRUE(bench.stderrTexts.empty());
}

TEST(LocalToolCall, AFailingToolGivesItsErrorToTheModel) {
    ToolBench bench;
    bench.run.hooks = hooksFrom(kRules);
    // A tool error is returned to the model as text with the HATA prefix and the system error
    // message; the call itself does not fail.
    EXPECT_EQ(bench.call("read_file", {{"path", "yok.txt"}}), "HATA: yok.txt: No such file or directory");
}

TEST(LocalToolCall, TheBuiltInRulesApplyWithoutHookSettings) {
    ToolBench bench;
    const std::string out = bench.call("run_command", {{"command", "rm -rf ~"}});
    // rfind(..., 0) == 0 is a prefix test, so only the built-in rule id is checked and not its
    // message.
    EXPECT_EQ(out.rfind("ENGELLENDİ (Hookify): [builtin-rm-rf] ", 0), 0u) << out;
}

TEST(LocalToolCall, WithoutAWorkerPoolTheToolsRunInPlace) {
    ToolBench bench;
    bench.run.workers = nullptr;
    bench.put("a.txt", "yerinde");
    EXPECT_EQ(bench.call("read_file", {{"path", "a.txt"}}), "yerinde");
    // With no worker pool the calls still complete. grep matches without regard to case here,
    // since YERINDE finds 'yerinde', and it reports path:line: text.
    EXPECT_EQ(bench.call("grep", {{"pattern", "YERINDE"}}), "a.txt:1: yerinde");
}

TEST(RunCommand, OutputInArrivalOrderAndTheExitCode) {
    ToolBench bench;
    struct Case {
        std::string command;
        std::string expected;
    };
    // stdout and stderr share one stream in arrival order. The trailer holds the exit code, or '?'
    // when the shell died by signal. Output ending in a newline gets a blank line before the
    // trailer ("bir\n…\n\n["), while "x" gets a single newline. Standard input is closed, so cat
    // ends at once. 70000 bytes are cut to OUTPUT_MAX characters, and the invalid byte 0xFF
    // becomes U+FFFD.
    const Case cases[] = {
        {"echo bir; echo iki >&2; echo üç", "bir\niki\nüç\n\n[çıkış kodu 0]"},
        {"printf x; exit 3", "x\n[çıkış kodu 3]"},
        {"kill -KILL $$", "\n[çıkış kodu ?]"},
        {"cat; echo bitti", "bitti\n\n[çıkış kodu 0]"},  // standard input is closed
        {"pwd", bench.work.string() + "\n\n[çıkış kodu 0]"},
        {"head -c 70000 /dev/zero | tr '\\0' b", std::string(OUTPUT_MAX, 'b') + "\n[çıkış kodu 0]"},
        {"printf 'a\\377b'",
         "a\xEF\xBF\xBD"
         "b\n[çıkış kodu 0]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bench.call("run_command", {{"command", c.command}}), c.expected) << c.command;
}

TEST(RunCommand, TheCapCountsCharacters) {
    ToolBench bench;
    // Each 'ş' is two bytes in UTF-8, so 70000 of them make 140000 bytes. The expected result
    // keeps exactly OUTPUT_MAX whole characters, which shows the cap counts code points and never
    // splits one.
    const std::string out = bench.call(
        "run_command", {{"command", "i=0; while [ $i -lt 70000 ]; do printf 'ş'; i=$((i+1)); done"}});
    std::string expected;
    for (size_t i = 0; i < OUTPUT_MAX; ++i) expected += "ş";
    EXPECT_TRUE(out == expected + "\n[çıkış kodu 0]")
        << out.size() << " bytes, ends with " << out.substr(out.size() - 30);
}

TEST(RunCommand, TheTurnsEnvironmentWithoutVariablesThatLoadCode) {
    ToolBench bench;
    // The env map replaces the inherited environment. HOME is absent, so the shell default shows.
    // LD_PRELOAD is dropped although it was passed, while an ordinary entry like OZEL reaches the
    // shell.
    bench.run.env =
        common::EnvMap{{"PATH", "/usr/bin:/bin"}, {"OZEL", "değer"}, {"LD_PRELOAD", "/yok/kitaplik.so"}};
    EXPECT_EQ(bench.call("run_command", {{"command", "echo \"$OZEL|${LD_PRELOAD:-yok}|${HOME:-evsiz}\""}}),
              "değer|yok|evsiz\n\n[çıkış kodu 0]");
}

TEST(RunCommand, AFailureToStartIsTheOutput) {
    ToolBench bench;
    // A working directory that does not exist makes the start fail at chdir, and that failure text
    // becomes the tool's output.
    bench.run.workDir = bench.root.path() / "missing";
    const std::string out = bench.call("run_command", {{"command", "true"}});
    EXPECT_EQ(out.rfind("komut başlatılamadı: chdir ", 0), 0u) << out;
}

// Reads the pid the shell wrote with 'echo $$ > group'. It returns 0 when the file is missing or
// empty, and the callers' ASSERT_GT catches that.
pid_t readPid(const fs::path& file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST(RunCommand, AFloodingCommandIsKilledAsAGroupAtItsLimit) {
    ToolBench bench;
    bench.run.commandLimit = 1500ms;
    const auto started = std::chrono::steady_clock::now();
    // The shell writes its pid, leaves a long sleep in the background and floods output with yes.
    // The cap is reached long before the 1.5 s limit, yet the result must still be exactly
    // OUTPUT_MAX code points plus the '?' trailer.
    const std::string out =
        bench.call("run_command", {{"command", "echo $$ > group; sleep 600 & yes 'taşkın satır'"}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    const std::string tail = "\n[çıkış kodu ?]";
    ASSERT_GT(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    const std::string text = out.substr(0, out.size() - tail.size());
    EXPECT_EQ(common::codePointCount(text), OUTPUT_MAX);
    EXPECT_EQ(text.rfind("taşkın satır\ntaşkın satır\n", 0), 0u);
    const pid_t group = readPid(bench.work / "group");
    ASSERT_GT(group, 0);
    // An empty result from groupLeftAfter means no process of that group remained within 20 s, so
    // the background sleep was killed along with the shell.
    EXPECT_TRUE(testing::groupLeftAfter(group, 20s).empty());
}

TEST(RunCommand, WhatStillRunsAtTheLimitIsKilledAsAGroup) {
    struct Case {
        std::string command;
        std::string expected;
    };
    // In the first case the shell waits on a foreground sleep, so it is killed at the limit and
    // its code is '?'. In the second the shell exits 0 by itself while a background subshell holds
    // the pipe open; the real exit code is kept, 'geç' never appears, and the group is still
    // killed.
    const Case cases[] = {
        {"echo $$ > group; echo başladı; sleep 600 & sleep 600", "başladı\n\n[çıkış kodu ?]"},
        // The shell has ended by itself; a background process it left holds the output open.
        {"echo $$ > group; (sleep 600; echo geç) & echo önce", "önce\n\n[çıkış kodu 0]"},
    };
    for (const auto& c : cases) {
        ToolBench bench;
        bench.run.commandLimit = 1s;
        EXPECT_EQ(bench.call("run_command", {{"command", c.command}}), c.expected);
        const pid_t group = readPid(bench.work / "group");
        ASSERT_GT(group, 0) << c.command;
        EXPECT_TRUE(testing::groupLeftAfter(group, 20s).empty()) << c.command;
    }
}

// Polls every 20 ms for the marker file, gives up after 60 s, and then aborts. The command writes
// the marker after starting its background sleep, so the abort lands while the shell is in wait.
asio::awaitable<void> abortWhenPresent(fs::path marker, common::AbortController* controller) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        timer.expires_after(20ms);
        co_await timer.async_wait(asio::use_awaitable);
    }
    controller->abort();
}

TEST(RunCommand, TheTurnsAbortKillsTheGroup) {
    ToolBench bench;
    common::AbortController controller;
    common::AbortSignal signal = controller.signal();
    bench.run.signal = &signal;
    std::string out;
    const auto started = std::chrono::steady_clock::now();
    asio::co_spawn(bench.io, abortWhenPresent(bench.work / "group", &controller), asio::detached);
    // runUntilIdle runs bench.io until both the poller and the call have finished. The call
    // carries the turn's signal through bench.run.
    testing::runUntilIdle(bench.io, [&] {
        return callInto(&out, "run_command",
                        {{"command", "echo çalışıyor; sleep 600 & echo $$ > group; wait"}}, &bench.run);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(out, "çalışıyor\n\n[çıkış kodu ?]");
    EXPECT_TRUE(testing::groupLeftAfter(readPid(bench.work / "group"), 20s).empty());
}

TEST(GrepCancellation, AnAbortedTurnEndsTheWalk) {
    ToolBench bench;
    for (int i = 0; i < 50; ++i) bench.put("d/f" + std::to_string(i), "iğne\n");
    common::AbortController controller;
    common::AbortSignal signal = controller.signal();
    bench.run.signal = &signal;
    // The signal is aborted before the call starts. All 50 files contain the pattern, yet the
    // result is the no-match text, so an aborted walk reports no partial matches.
    controller.abort();
    EXPECT_EQ(bench.call("grep", {{"pattern", "iğne"}}), "(eşleşme yok)");
}

}  // namespace
}  // namespace velkarin::node::harness

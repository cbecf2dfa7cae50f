/*
 * Tests runTurn by spawning each turn on a fresh asio io_context and collecting every event its
 * sink receives, in arrival order, into an Events list. Small shell scripts written into a
 * temporary bin folder on PATH play the CLI, and options() points the work root, PATH and HOME
 * into that temporary folder. Assertions check the event sequence, files the scripts leave behind,
 * and whether any process of the CLI's process group is still alive, through
 * testing::groupLeftAfter. Cancellation goes through an AbortController, aborted either before the
 * turn starts or from a timer callback while it runs.
 */
#include "turns/turn.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process_support.hpp"
#include "test_support.hpp"
#include "velkarin/protocol/builders.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A sink that records output as the `stdout`/`stderr` events the panel receives.
TurnEventSink recording(std::function<void(json::value)> event) {
    TurnEventSink sink;
    // The lambda captures `event` by copy before the move into sink.event below; swapping these
    // two steps would leave the output lambda holding an empty function.
    sink.output = [event](OutputStream stream, std::string text) {
        event(stream == OutputStream::Stderr ? protocol::turnStderr(text) : protocol::turnStdout(text));
    };
    sink.event = std::move(event);
    return sink;
}

// Ordered record of every event a turn emitted, each read through its "type" field; last() needs a
// non-empty list, so tests assert emptiness or rely on the turn always emitting something.
struct Events {
    std::vector<json::object> list;
    std::vector<std::string> types() const {
        std::vector<std::string> t;
        for (const auto& e : list) t.emplace_back(e.at("type").as_string());
        return t;
    }
    // Concatenates the "text" of every event of one type, so output split across several chunks
    // compares as one string, e.g. chunks "a\n" and "b\n" give "a\nb\n".
    std::string text(const std::string& type) const {
        std::string out;
        for (const auto& e : list)
            if (e.at("type").as_string() == type) out += e.at("text").as_string();
        return out;
    }
    // Counts exact type matches over types(); two heartbeats and one exit give count("heartbeat")
    // == 2.
    size_t count(const std::string& type) const {
        const auto t = types();
        return static_cast<size_t>(std::count(t.begin(), t.end(), type));
    }
    const json::object& last() const { return list.back(); }
};

class Turns : public ::testing::Test {
  protected:
    // Writes an executable stand-in CLI named `name` into the PATH folder.
    void cli(const std::string& name, const std::string& script) {
        // The shebang and mode 0755 make the script runnable, so the turn's PATH lookup finds it
        // under its CLI name.
        dir_.write("bin/" + name, "#!/bin/sh\n" + script, 0755);
    }

    // `extra` is spliced in raw just before the closing brace, so it must start with a comma:
    // body(R"(,"cli":"api")", 5) yields ..."timeoutSec":5,"cli":"api"}.
    json::object body(const std::string& extra = "", int timeoutSec = 30) {
        auto v = common::parseJson(
            R"({"runId":"r1","agentId":"atlas","prompt":"merhaba","model":"m","timeoutSec":)" +
            std::to_string(timeoutSec) + extra + "}");
        return v->as_object();
    }

    // The temporary bin folder comes first on PATH so test scripts win over any installed CLI of
    // the same name; the 60 s heartbeat keeps heartbeat events out of every test that does not set
    // its own.
    TurnOptions options() {
        TurnOptions o;
        o.workRoot = dir_.path() / "work";
        o.level = protocol::DeviceLevel::Auto;
        o.env = {{"PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"}, {"HOME", dir_.path().string()}};
        o.heartbeat = std::chrono::milliseconds(60000);
        return o;
    }

    // Runs the turn to completion on this thread; `during` fires after `after` from a steady_timer
    // on the same io_context, so anything it blocks on also stalls the turn's I/O until it
    // returns.
    Events run(json::object b, TurnOptions o, std::function<void(common::AbortController&)> during = {},
               std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
        Events events;
        asio::io_context io;
        common::AbortController cancel;
        bool done = false;
        asio::co_spawn(
            io,
            runTurn(std::move(b), recording([&](json::value e) { events.list.push_back(e.as_object()); }),
                    cancel.signal(), std::move(o)),
            [&](std::exception_ptr) { done = true; });
        // The timer is declared inside the branch so it stays alive for the whole io.run(); both
        // branches run the loop until the coroutine and any timer have no work left.
        if (during) {
            asio::steady_timer t(io, after);
            t.async_wait([&](const beast::error_code&) { during(cancel); });
            io.run();
        } else {
            io.run();
        }
        // `done` is set only by the co_spawn completion handler, so this separates a finished
        // coroutine from a loop that simply ran out of work.
        EXPECT_TRUE(done);
        return events;
    }

    // The timeout is inserted as raw text, so numbers beyond int64, which std::to_string of an int
    // could not produce, reach the parser exactly as written.
    json::object hugeTimeout(const std::string& number, const std::string& extra) {
        auto v = common::parseJson(
            R"({"runId":"r1","agentId":"atlas","prompt":"merhaba","model":"m","timeoutSec":)" + number +
            extra + "}");
        return v->as_object();
    }

    TempDir dir_;
};

TEST_F(Turns, StreamsOutputInOrderAndEndsWithOneExit) {
    // `cat` echoes the prompt from stdin and `echo` ends it with a newline, giving "merhaba\n"
    // before a and b; the sleep keeps the two printf writes apart, and exit 3 must come back as
    // the exit code.
    cli("agy", "cat; echo; echo to-err >&2; printf 'a\\n'; sleep 0.05; printf 'b\\n'; exit 3\n");
    auto events = run(body(), options());
    EXPECT_EQ(events.text("stdout"), "merhaba\na\nb\n");
    EXPECT_EQ(events.text("stderr"), "to-err\n");
    EXPECT_EQ(events.count("exit"), 1u);
    EXPECT_EQ(events.last().at("type").as_string(), "exit");
    EXPECT_EQ(events.last().at("exitCode").as_int64(), 3);
    // The working folder is work/<agentId>, created by the turn itself.
    EXPECT_TRUE(fs::is_directory(dir_.path() / "work" / "atlas"));
}

TEST_F(Turns, RunsInTheAgentsFolderWithTheNamedCli) {
    cli("claude", "pwd; echo \"$@\"\n");
    auto o = options();
    // The prepare hook replaces the argument builder; the script prints its working directory and
    // arguments, which proves cwd and the model value taken from the body.
    o.prepare = [](const json::object& b, const ResolvedCli& cli, const fs::path& cwd) -> PrepareResult {
        PreparedCli c;
        c.program = cli.command;
        c.args = {"-p", "--model", std::string(b.at("model").as_string())};
        c.env = {{"PATH", "/usr/bin:/bin"}};
        c.cwd = cwd;
        return c;
    };
    auto events = run(body(R"(,"cli":"claude")"), o);
    EXPECT_EQ(events.text("stdout"), (dir_.path() / "work" / "atlas").string() + "\n-p --model m\n");
}

TEST_F(Turns, HeartbeatsWhileTheCliIsSilent) {
    cli("agy", "sleep 0.5\n");
    auto o = options();
    // With a 100 ms interval and a 0.5 s silent CLI, about five heartbeats fit; the 3..6 bounds
    // allow for scheduling jitter.
    o.heartbeat = std::chrono::milliseconds(100);
    auto events = run(body(), o);
    EXPECT_GE(events.count("heartbeat"), 3u);
    EXPECT_LE(events.count("heartbeat"), 6u);
    EXPECT_EQ(events.last().at("type").as_string(), "exit");
}

TEST_F(Turns, TimeLimitKillsTheWholeTree) {
    // The CLI starts a grandchild that ignores SIGTERM; SIGKILL reaches it after the grace period.
    const auto pidFile = dir_.path() / "cli.pid";
    // $$ is written as the group id because the CLI is expected to lead its own process group; the
    // inner shell ignores TERM, so only the later SIGKILL can end it.
    cli("agy", "echo $$ > " + pidFile.string() + "; sh -c 'trap \"\" TERM; sleep 30' & sleep 30\n");
    auto events = run(body("", 1), options());
    EXPECT_EQ(events.text("stderr"), "\n[düğüm] süre doldu (1 sn); süreç ağacı öldürüldü\n");
    ASSERT_EQ(events.last().at("type").as_string(), "exit");
    // 137 is 128 + 9, the shell convention for a process ended by SIGKILL.
    EXPECT_EQ(events.last().at("exitCode").as_int64(), 137);
    std::ifstream f(pidFile);
    pid_t pgid = 0;
    f >> pgid;
    ASSERT_GT(pgid, 0);
    EXPECT_EQ(testing::groupLeftAfter(pgid), std::vector<pid_t>{});
}

TEST_F(Turns, CancellationEndsWithOneErrorAndNoProcessLeft) {
    const auto pidFile = dir_.path() / "cli.pid";
    cli("agy", "echo $$ > " + pidFile.string() + "; echo started; sleep 30 & sleep 30\n");
    // Cancels once the CLI has written its pid, however slowly the machine starts it.
    std::function<void(common::AbortController&)> cancelOnceStarted = [&](common::AbortController& c) {
        // Polls for up to 1000 × 10 ms = 10 s for a non-empty pid file; the wait blocks the io
        // thread, so the turn's output is only read after the abort.
        for (int i = 0; i < 1000 && (!fs::exists(pidFile) || fs::file_size(pidFile) == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.abort();
    };
    auto events = run(body(), options(), cancelOnceStarted, std::chrono::milliseconds(300));
    ASSERT_FALSE(events.list.empty());
    EXPECT_EQ(events.last().at("type").as_string(), "error");
    EXPECT_EQ(events.last().at("message").as_string(), "tur iptal edildi");
    // A cancelled turn ends with exactly one error event and no exit event.
    EXPECT_EQ(events.count("exit"), 0u);
    EXPECT_EQ(events.count("error"), 1u);
    std::ifstream f(pidFile);
    pid_t pgid = 0;
    f >> pgid;
    ASSERT_GT(pgid, 0);
    EXPECT_EQ(testing::groupLeftAfter(pgid), std::vector<pid_t>{});
}

// A stand-in CLI that ends at once but leaves a background child holding its output open.
class TurnsWithASurvivor : public Turns {
  protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override {
        // The subshell's sleep inherits the script's stdout, so the CLI exits at once while its
        // output pipe stays open for 1000 s.
        cli("agy", "echo $$ > " + pidFile().string() + "; echo started; ( sleep 1000 ) & exit 0\n");
    }
    fs::path pidFile() const { return dir_.path() / "cli.pid"; }
    // Returns 0 when the pid file is missing or unreadable, which the later group checks then
    // receive.
    pid_t group() const {
        pid_t pgid = 0;
        std::ifstream(pidFile()) >> pgid;
        return pgid;
    }

    // steady_clock stamps for the start, the moment of abort and the arrival of the final exit or
    // error event.
    struct Timed {
        Events events;
        Clock::time_point started, cancelledAt, ended;
    };

    //! Runs the turn; with `cancel`, cancels it once the CLI has exited (it stays unreaped while
    //! its survivor holds the output).
    Timed runTimed(json::object b, bool cancel) {
        Timed t;
        asio::io_context io;
        common::AbortController controller;
        asio::steady_timer poll(io);
        // Polls the group leader every 20 ms until it is a zombie ('Z': exited, not yet reaped) or
        // no longer readable, then aborts, so cancellation lands while the survivor still holds
        // the output.
        std::function<void()> cancelOnceExited = [&] {
            const auto stat = testing::procStat(group());
            if (stat && stat->state != 'Z') {
                poll.expires_after(std::chrono::milliseconds(20));
                poll.async_wait([&](const beast::error_code&) { cancelOnceExited(); });
                return;
            }
            t.cancelledAt = Clock::now();
            controller.abort();
        };
        auto sink = recording([&](json::value e) {
            const auto type = e.at("type").as_string();
            // The check runs before the push, so only the first stdout event (the "started" line)
            // starts the polling chain.
            if (cancel && type == "stdout" && t.events.text("stdout").empty()) cancelOnceExited();
            if (type == "exit" || type == "error") t.ended = Clock::now();
            t.events.list.push_back(e.as_object());
        });
        t.started = Clock::now();
        // Detached, so the test does not wait on a completion flag; io.run() returns once the turn
        // and any pending poll timer are done.
        asio::co_spawn(io, runTurn(std::move(b), sink, controller.signal(), options()), asio::detached);
        io.run();
        return t;
    }
};

TEST_F(TurnsWithASurvivor, CancelEndsTheTurnAtOnceAndLeavesNothing) {
    const auto t = runTimed(body(), true);
    ASSERT_EQ(t.events.last().at("type").as_string(), "error") << t.events.last();
    EXPECT_EQ(t.events.last().at("message").as_string(), "tur iptal edildi");
    EXPECT_EQ(t.events.count("error"), 1u);
    // Under a second from abort to the final event shows cancellation does not wait for the
    // survivor's 1000 s sleep.
    EXPECT_LT(t.ended - t.cancelledAt, std::chrono::seconds(1));
    EXPECT_EQ(testing::groupLeftAfter(group()), std::vector<pid_t>{});
}

TEST_F(TurnsWithASurvivor, TimeLimitEndsTheTurnAtTheLimitAndLeavesNothing) {
    const auto t = runTimed(body("", 2), false);
    EXPECT_EQ(t.events.text("stderr"), "\n[düğüm] süre doldu (2 sn); süreç ağacı öldürüldü\n");
    ASSERT_EQ(t.events.last().at("type").as_string(), "exit");
    EXPECT_EQ(t.events.last().at("exitCode").as_int64(), 0) << "the CLI itself had exited with 0";
    // The final event must arrive at the 2 s limit, not earlier when the CLI exited, nor much
    // later.
    EXPECT_GE(t.ended - t.started, std::chrono::seconds(2));
    EXPECT_LT(t.ended - t.started, std::chrono::seconds(3));
    EXPECT_EQ(testing::groupLeftAfter(group()), std::vector<pid_t>{});
}

TEST_F(Turns, ATurnThatEndsNormallyLeavesNoProcessOfItsGroup) {
    const auto pidFile = dir_.path() / "cli.pid";
    // The background sleep's output goes to /dev/null, so the turn ends normally, yet the leftover
    // process of its group must still be gone afterwards.
    cli("agy", "echo $$ > " + pidFile.string() + "; sleep 1000 >/dev/null 2>&1 & echo done\n");
    auto events = run(body(), options());
    ASSERT_EQ(events.last().at("type").as_string(), "exit");
    EXPECT_EQ(events.last().at("exitCode").as_int64(), 0);
    pid_t pgid = 0;
    std::ifstream(pidFile) >> pgid;
    ASSERT_GT(pgid, 0);
    EXPECT_EQ(testing::groupLeftAfter(pgid), std::vector<pid_t>{});
}

TEST_F(Turns, RefusalsBeforeAnyProcessStarts) {
    const auto marker = dir_.path() / "started";
    cli("agy", "touch " + marker.string() + "\n");
    struct Case {
        json::object body;
        std::string message;
    };
    // Valid timeouts are 1..2400 seconds; every case below must be refused with a single error
    // event before the script runs.
    const std::vector<Case> cases = {
        {body("", 2401), "Süre 1..2400 saniye aralığında olmalı: 2401"},
        {body("", 0), "Süre 1..2400 saniye aralığında olmalı: 0"},
        // Beyond int64: read without throwing and refused with the value as sent.
        {hugeTimeout("9223372036854775808", ""),
         "Süre 1..2400 saniye aralığında olmalı: 9223372036854775808"},
        {hugeTimeout("18446744073709551615", ""),
         "Süre 1..2400 saniye aralığında olmalı: 18446744073709551615"},
        {hugeTimeout("18446744073709551615", R"(,"cli":"api")"),
         "Süre 1..2400 saniye aralığında olmalı: 18446744073709551615"},
    };
    for (const auto& c : cases) {
        auto o = options();
        // Without the key store an api turn is refused for that reason first, so the limit check
        // would never be reached.
        o.hasKeyStore = true;  // so that an api turn reaches its limit check
        auto events = run(c.body, o);
        ASSERT_EQ(events.list.size(), 1u) << c.message;
        EXPECT_EQ(events.last().at("type").as_string(), "error");
        EXPECT_EQ(events.last().at("message").as_string(), c.message);
    }
    // No refused case ran the script; the 2400 s run at the end does, which proves the marker
    // check works.
    EXPECT_FALSE(fs::exists(marker));
    auto noKeys = run(body(R"(,"cli":"api")"), options());
    ASSERT_EQ(noKeys.list.size(), 1u);
    EXPECT_EQ(noKeys.last().at("message").as_string(), "Bu düğüm API anahtarı tutmuyor (sürümü eski).");
    // With the key store an api turn passes its checks and reaches the node's own agent loop,
    // which refuses a model identifier that names no provider.
    auto withKeys = options();
    withKeys.hasKeyStore = true;
    // The key provider yields an empty array; the model "m" names no provider, so the turn reports
    // it on stderr and exits with code 1 rather than an error event.
    withKeys.api.keys = []() -> asio::awaitable<common::Result<json::array>> { co_return json::array(); };
    auto api = run(body(R"(,"cli":"api")"), withKeys);
    EXPECT_EQ(api.types(), (std::vector<std::string>{"stderr", "exit"}));
    EXPECT_EQ(api.text("stderr"), "geçersiz API modeli: m");
    EXPECT_EQ(api.last().at("exitCode").as_int64(), 1);
    EXPECT_EQ(run(body("", 2400), options()).last().at("type").as_string(), "exit");
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(Turns, CancelledBeforeItStarts) {
    Events events;
    asio::io_context io;
    common::AbortController cancel;
    // Aborted before co_spawn, so the turn must emit exactly one error and start nothing.
    cancel.abort();
    asio::co_spawn(io,
                   runTurn(body(), recording([&](json::value e) { events.list.push_back(e.as_object()); }),
                           cancel.signal(), options()),
                   asio::detached);
    io.run();
    ASSERT_EQ(events.list.size(), 1u);
    EXPECT_EQ(events.last().at("message").as_string(), "tur iptal edildi");
}

TEST_F(Turns, MissingCliSetupErrorsAndSignals) {
    auto missing = run(body(R"(,"cli":"codex")"), options());
    // A CLI missing from PATH is reported as stderr text plus exit code 1, not as an error event.
    EXPECT_EQ(missing.types(), (std::vector<std::string>{"stderr", "exit"}));
    EXPECT_EQ(missing.text("stderr"), "CLI kurulu değil: codex (bu düğümde PATH'te bulunamadı)");
    EXPECT_EQ(missing.last().at("exitCode").as_int64(), 1);

    cli("agy", "kill -9 $$\n");
    // The script kills its own shell with signal 9, so the exit code is 128 + 9.
    EXPECT_EQ(run(body(), options()).last().at("exitCode").as_int64(), 137);

    auto o = options();
    o.prepare = [](const json::object&, const ResolvedCli&, const fs::path&) -> PrepareResult {
        // With the flag true the message is passed on as given; with false, below, it gets the
        // "düğüm turu başlatamadı: " prefix.
        return PrepareError{true, "istem çok uzun"};
    };
    auto setup = run(body(), o);
    ASSERT_EQ(setup.list.size(), 1u);
    EXPECT_EQ(setup.last().at("message").as_string(), "istem çok uzun");
    o.prepare = [](const json::object&, const ResolvedCli&, const fs::path&) -> PrepareResult {
        return PrepareError{false, "disk dolu"};
    };
    EXPECT_EQ(run(body(), o).last().at("message").as_string(), "düğüm turu başlatamadı: disk dolu");

    cli("pi", "exit 0\n");
    ::chmod((dir_.path() / "bin" / "pi").c_str(), 0644);
    auto o2 = options();
    o2.resolve = [&](std::string_view) -> std::optional<ResolvedCli> {
        return ResolvedCli{(dir_.path() / "bin" / "pi").string(), {}};
    };
    auto spawnFail = run(body(R"(,"cli":"pi")"), o2);
    ASSERT_EQ(spawnFail.list.size(), 1u);
    EXPECT_TRUE(spawnFail.last().at("message").as_string().starts_with("düğüm turu başlatamadı: "))
        << spawnFail.last();
}

TEST_F(Turns, TextsWithANulByteAreRefusedBeforeTheCliStarts) {
    const auto marker = dir_.path() / "started";
    cli("agy", "touch " + marker.string() + "\n");
    // agy takes the prompt as an argument; the model is an argument of every CLI.
    for (const std::string field : {"prompt", "model"}) {
        auto b = body();
        // Built with an explicit length of 11 so the embedded NUL is kept; a plain char-pointer
        // constructor would stop at it.
        b[field] = std::string("oku\0 ve sil", 11);
        auto o = options();
        o.prepare = [](const json::object& bd, const ResolvedCli& cli, const fs::path& cwd) -> PrepareResult {
            PreparedCli c;
            c.program = cli.command;
            c.args = {"--model", std::string(bd.at("model").as_string()),
                      "-p=" + std::string(bd.at("prompt").as_string())};
            c.env = {{"PATH", "/usr/bin:/bin"}};
            c.cwd = cwd;
            return c;
        };
        auto events = run(b, o);
        ASSERT_EQ(events.list.size(), 1u) << field;
        EXPECT_EQ(events.last().at("message").as_string(), "düğüm turu başlatamadı: spawn " +
                                                               (dir_.path() / "bin" / "agy").string() +
                                                               ": an argument holds a NUL byte")
            << field;
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Turns, TemporaryPathsAreRemovedOnEveryEnd) {
    // The script lists its first argument and prints "seen" only if the temporary folder exists
    // while the CLI runs.
    cli("agy", "ls \"$1\" >/dev/null && echo seen\n");
    for (const bool cancelEarly : {false, true}) {
        const fs::path tmp = dir_.path() / ("tmp-" + std::to_string(cancelEarly));
        auto o = options();
        o.prepare = [&](const json::object&, const ResolvedCli& cli, const fs::path& cwd) -> PrepareResult {
            fs::create_directories(tmp / "inner");
            PreparedCli c;
            c.program = cli.command;
            c.args = {tmp.string()};
            c.env = {{"PATH", "/usr/bin:/bin"}};
            c.cwd = cwd;
            c.removeAfter = {tmp};
            return c;
        };
        // The cancelling run aborts with a zero delay; removeAfter paths must be gone after a
        // normal end and after cancellation alike.
        auto events = run(body(), o,
                          cancelEarly ? [](common::AbortController& c) { c.abort(); }
                                      : std::function<void(common::AbortController&)>{});
        EXPECT_FALSE(fs::exists(tmp)) << cancelEarly;
        if (!cancelEarly) {
            EXPECT_EQ(events.text("stdout"), "seen\n");
        }
    }
}

TEST_F(Turns, OutputIsAlwaysValidText) {
    // The lone \377 is not valid UTF-8; the next three bytes form one character split 2 + 1 across
    // two printf calls, which must be joined rather than replaced.
    cli("agy", "printf 'ok \\377 \\342\\202'; printf '\\254 son'\n");
    auto events = run(body(), options());
    // An invalid byte becomes U+FFFD; a character split between two writes arrives whole.
    EXPECT_EQ(events.text("stdout"), "ok \xEF\xBF\xBD \xE2\x82\xAC son");
}

}  // namespace
}  // namespace velkarin::node_core

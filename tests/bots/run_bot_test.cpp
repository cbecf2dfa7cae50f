// runBot for real: a stand-in runtime (a shell script used as the runtime executable) records
// what it was started with and writes scripted runner output; the run's events, processes and
// files are checked as they are.
#include "bots/run_bot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "bot_runtime_support.hpp"
#include "process_support.hpp"
#include "test_support.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/protocol/bot_manifest.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::readFileOr;

// Fixture for each runBot test. SetUp lays out a work root, a runner, a sites module and a library
// reached only through a link. standIn writes the shell runtime. options wires these into
// RunBotOptions with a fake browser launcher that counts launches and closes. run drives runBot
// until the io_context is idle and keeps every emitted event in order.
class RunBot : public ::testing::Test {
  protected:
    void SetUp() override {
        // The run is expected to create its folder under work, at work/.bots/<runId>;
        // runFolderGone checks for that folder.
        work = dir / "work";
        fs::create_directories(work);
        runner = dir.write("runtime/bot-runner.ts", "// runner");
        sites = dir.write("runtime/sites.mjs", "// sites");
        dir.write("lib/playwright-core/index.mjs", "// library");
        // The library is reached through a link: the run hands out real paths only.
        fs::create_directory_symlink(dir / "lib/playwright-core", dir / "linked-library");
        record = dir / "record";
    }

    //! A stand-in runtime: records its arguments, folder, environment, job and package, then runs `body`.
    fs::path standIn(const std::string& body) {
        // The record path is pasted between single quotes inside the generated script.
        const std::string r = record.string();
        // The script strips "--allow-fs-read=" from its second argument to find the package folder
        // and reads package.json and lib/util.js from it. So the run must pass the package's read
        // permission second, and both files must exist before the runtime starts. Mode 0755 makes
        // the script runnable as the runtime executable.
        return dir.write("runtime/node",
                         "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > '" +
                             r +
                             ".argv'\n"
                             "pwd -P > '" +
                             r +
                             ".cwd'\n"
                             "env > '" +
                             r +
                             ".env'\n"
                             "cat > '" +
                             r +
                             ".stdin'\n"
                             "pkg=${2#--allow-fs-read=}\n"
                             "cat \"$pkg/package.json\" > '" +
                             r +
                             ".pkgjson'\n"
                             "cat \"$pkg/lib/util.js\" > '" +
                             r + ".util'\n" + body + "\n",
                         0755);
    }

    //! A validated `bot_run` message with the given manifest members and time limit.
    json::value message(json::object manifest = {}, int timeoutSec = 60, json::object files = {}) {
        // The base manifest. Members given by the caller replace these by key, so a test can
        // change one member and keep the rest valid.
        json::object m{{"name", "fiyat-takip"},
                       {"version", "1.0.0"},
                       {"sites", json::array{"https://shop.example.com"}}};
        for (auto& [k, v] : manifest) m[k] = v;
        if (files.empty()) {
            files = {{"bot.ts", "export default async function run() {}"},
                     {"bot.json", json::serialize(m)},
                     {"lib/util.js", "export const util = 1;"}};
        }
        // The secret value "hunter22" recurs in the runner scripts, so each test can check where
        // it is masked and where it is passed through.
        json::object msg{
            {"t", "bot_run"},
            {"runId", "run-1"},
            {"botId", "b1"},
            {"manifest", m},
            {"files", files},
            {"input", json::object{{"q", "telefon"}}},
            {"secrets", json::object{{"shop", json::object{{"user", "ali"}, {"pass", "hunter22"}}}}},
            {"timeoutSec", 5}};
        auto checked = protocol::validateBotRun(json::value(msg));
        // The problem is printed on failure, but value() below is still taken.
        EXPECT_TRUE(checked) << checked.problem().path << " " << checked.problem().message;
        // Validation sees timeoutSec 5. The real limit is written afterwards, so a value such as
        // the 1 second used by the time-limit test reaches runBot even if validateBotRun would
        // reject it.
        checked.value().get_object()["timeoutSec"] = timeoutSec;  // tests wait less than the smallest limit
        return std::move(checked).value();
    }

    // Runner and sites are given as plain paths, but the library is given through the
    // linked-library symlink. The first test expects the runtime to receive the resolved path.
    // HOME and SECRET_TOKEN are set so that test can check that only PATH reaches the runtime.
    RunBotOptions options(const fs::path& runtime) {
        RunBotOptions o;
        o.workRoot = work.string();
        o.execPath = runtime.string();
        o.runnerPath = runner.string();
        o.sitesModulePath = sites.string();
        o.playwrightDir = (dir / "linked-library").string();
        o.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/home/someone"}, {"SECRET_TOKEN", "x"}};
        // A short retry delay keeps folder-removal retries from slowing the tests.
        o.removeRetryDelay = std::chrono::milliseconds(20);
        // The fake launcher stores the request and reports three blocked requests, two of them
        // identical. That is why the first test expects exactly two "engellendi" warnings. The
        // returned browser counts closes, so tests can require that each launched browser is
        // closed once.
        o.launch = [this](BotLaunchRequest request) -> asio::awaitable<common::Result<BotBrowser>> {
            ++launches;
            launched = request;
            for (const char* what : {"https://evil.example", "https://evil.example", "https://other.example"})
                request.blocked(what);
            BotBrowser browser;
            browser.endpoint = "ws://127.0.0.1:9/relay";
            browser.close = [this]() -> asio::awaitable<void> {
                ++closes;
                co_return;
            };
            co_return browser;
        };
        return o;
    }

    // runUntilIdle runs io until the awaitable finishes. Each event is stored as a JSON object in
    // the order runBot emitted it.
    void run(json::value msg, RunBotOptions o, common::AbortSignal signal = {}) {
        testing::runUntilIdle(io, [&]() {
            return runBot(
                std::move(msg), [this](json::value e) { events.push_back(e.as_object()); }, signal,
                std::move(o));
        });
    }

    // Events of one type, in emission order.
    std::vector<json::object> of(std::string_view type) const {
        std::vector<json::object> out;
        for (const auto& e : events)
            if (e.at("type").as_string() == type) out.push_back(e);
        return out;
    }
    // Log events carry their words under "text", every other type under "message". An empty level
    // matches any level.
    std::vector<std::string> texts(std::string_view type, std::string_view level = {}) const {
        std::vector<std::string> out;
        for (const auto& e : of(type))
            if (level.empty() || e.at("level").as_string() == level)
                out.emplace_back(e.at(type == "log" ? "text" : "message").as_string());
        return out;
    }
    //! The one exit, which must be the last event.
    std::string exitStatus() const {
        EXPECT_EQ(of("exit").size(), 1u);
        if (events.empty() || events.back().at("type") != "exit") return "(no exit last)";
        return std::string(events.back().at("status").as_string());
    }
    // run-1 is the runId set in message().
    bool runFolderGone() const { return !fs::exists(work / ".bots" / "run-1"); }

    testing::TempDir dir;
    asio::io_context io;
    fs::path work, runner, sites, record;
    int launches = 0;
    int closes = 0;
    // The request from the most recent launch call; the first test reads its sites and headless
    // flag.
    BotLaunchRequest launched;
    std::vector<json::object> events;
};

//! Whether process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    // A missing stat counts as ended, and so does a zombie. The run may have killed a process
    // whose parent has not reaped it yet.
    const auto stat = testing::procStat(pid);
    return !stat || stat->state == 'Z';
}
pid_t pidIn(const fs::path& file) {
    return static_cast<pid_t>(std::stol(readFile(file)));
}

TEST_F(RunBot, StartsTheRuntimeConfinedAndForwardsWhatTheRunnerWrites) {
    // The script mixes a masked log line, a plain line, blank and CRLF lines, a warn line ending
    // in \r\n, a stderr line, the runner's own exit event, an error and a final result with no
    // newline. exitStatus requires exactly one exit event, so the runner's exit line must not
    // produce a second one.
    const auto runtime = standIn(R"(
echo '{"type":"log","text":"giriş: ali / hunter22"}'
echo 'düz satır'
printf '\n\r\n'
printf '{"type":"log","level":"warn","text":"satır sonu"}\r\n'
echo 'uyarı hunter22' >&2
echo '{"type":"exit","status":"ok","durationMs":1}'
echo '{"type":"error","message":"sayfa yavaş: hunter22"}'
printf '{"type":"result","output":{"token":"hunter22","n":1}}')");
    run(message(), options(runtime));

    // Real paths are expected throughout, so the run folder is resolved with canonical. The
    // temporary directory itself may sit behind a link.
    const fs::path real = fs::canonical(work) / ".bots" / "run-1";
    const fs::path library = fs::canonical(dir / "lib/playwright-core");
    const std::vector<std::string> expectedArgs = {
        "--permission",
        "--allow-fs-read=" + (real / "pkg").string(),
        "--allow-fs-read=" + fs::canonical(runner).string(),
        "--allow-fs-read=" + fs::canonical(sites).string(),
        "--allow-fs-read=" + library.string(),
        "--allow-fs-read=" + (real / "tmp").string(),
        "--allow-fs-write=" + (real / "tmp").string(),
        "--experimental-strip-types",
        "--disable-warning=ExperimentalWarning",
        "--max-old-space-size=512",
        fs::canonical(runner).string(),
    };
    // printf '%s\n' "$@" writes one argument per line, hence the join and the trailing newline.
    EXPECT_EQ(readFile(record.string() + ".argv"), common::joinTexts(expectedArgs, "\n") + "\n");
    // pwd -P gives the physical directory: the runtime is started inside the run's tmp folder.
    EXPECT_EQ(readFile(record.string() + ".cwd"), (real / "tmp").string() + "\n");
    const std::string env = readFile(record.string() + ".env");
    // Of the three variables in o.env, only PATH is expected in the runtime's environment.
    EXPECT_NE(env.find("PATH=/usr/bin:/bin\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("HOME="), std::string::npos) << env;
    EXPECT_EQ(env.find("SECRET_TOKEN"), std::string::npos) << env;
    // The run writes its own package.json into pkg with exactly this content; the package's files
    // never supplied one.
    EXPECT_EQ(readFile(record.string() + ".pkgjson"), "{ \"type\": \"module\" }\n");
    EXPECT_EQ(readFile(record.string() + ".util"), "export const util = 1;");

    // The job came on standard input, credentials included; it was never written to the run folder.
    // Its first line holds what the runner loads at once, and nothing of the run's input.
    const std::string input = readFile(record.string() + ".stdin");
    // The first line of standard input must not contain the secret.
    EXPECT_EQ(input.substr(0, input.find('\n')).find("hunter22"), std::string::npos) << input;
    // parseRunnerInput turns the recorded standard input back into the job object.
    const json::value parsed = testing::parseRunnerInput(input);
    ASSERT_TRUE(parsed.is_object()) << input;
    const json::object& job = parsed.get_object();
    // Folder URLs end in "/" (pkgDir and the trusted library entry), while file URLs such as entry
    // and sitesModule do not.
    const std::string pkgUrl = "file://" + (real / "pkg").string() + "/";
    EXPECT_EQ(job.at("endpoint"), "ws://127.0.0.1:9/relay");
    EXPECT_EQ(job.at("pkgDir").as_string(), pkgUrl);
    EXPECT_EQ(job.at("entry").as_string(), pkgUrl + "bot.ts");
    EXPECT_EQ(job.at("playwright").as_string(), "file://" + (library / "index.mjs").string());
    EXPECT_EQ(job.at("sitesModule").as_string(), "file://" + fs::canonical(sites).string());
    EXPECT_EQ(job.at("trusted"),
              (json::array{"file://" + fs::canonical(runner).string(), "file://" + library.string() + "/",
                           "file://" + fs::canonical(sites).string()}));
    EXPECT_EQ(job.at("sites"), (json::array{"https://shop.example.com"}));
    EXPECT_EQ(job.at("input"), (json::object{{"q", "telefon"}}));
    EXPECT_EQ(job.at("secrets").at("shop").at("pass"), "hunter22");
    // Output is 64 KB (65536), one artifact is 10 MB (10485760) and all artifacts in a run are 25
    // MB (26214400). The later tests hit the output and per-run limits.
    EXPECT_EQ(job.at("limits"), (json::object{{"output", 65536},
                                              {"artifact", 10485760},
                                              {"artifacts", 26214400},
                                              {"logLine", 4000},
                                              {"maskMin", 4}}));

    // The browser got the manifest's sites; what it blocked is logged once per text.
    EXPECT_EQ(launched.sites, std::vector<std::string>{"https://shop.example.com"});
    EXPECT_TRUE(launched.headless);
    // The password is masked as "••••" while the user name "ali" is left as written. The plain
    // line also becomes an info log. The blank and CRLF-only lines produce no events.
    EXPECT_EQ(texts("log", "info"), (std::vector<std::string>{"giriş: ali / ••••", "düz satır"}));
    auto warnings = texts("log", "warn");
    // There are two blocked-request warnings (the duplicate is collapsed), then the runner's warn
    // line with its \r\n removed, then the stderr line.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0], "engellendi: https://evil.example");
    EXPECT_EQ(warnings[1], "engellendi: https://other.example");
    // Standard output and standard error are read side by side: their lines may interleave.
    std::sort(warnings.begin() + 2, warnings.end());
    EXPECT_EQ(warnings[2], "satır sonu");
    EXPECT_EQ(warnings[3], "uyarı ••••");
    EXPECT_EQ(texts("error"), std::vector<std::string>{"sayfa yavaş: ••••"});
    ASSERT_EQ(of("result").size(), 1u);
    // Masking reaches string values inside the result object; the number 1 is kept.
    EXPECT_EQ(of("result")[0].at("output"), (json::object{{"token", "••••"}, {"n", 1}}));
    EXPECT_EQ(exitStatus(), "ok");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(runFolderGone());
}

TEST_F(RunBot, InvalidEventsSecondResultsAndBadArtifactsAreStoppedTheRunGoesOn) {
    // The artifact a.txt declares size 5, but its data is 4 base64 characters, which is 3 bytes.
    // ok.txt omits mime. Each of the three .bin files is 10,000,000 bytes, under the 10 MB
    // per-artifact limit. Two make 20,000,000 bytes, still under 26,214,400. The third would reach
    // 30,000,000, so c.bin is rejected.
    const auto runtime = standIn(R"(
echo '{"type":"log","level":"loud","text":"x"}'
echo '{"type":"a-very-long-unknown-event-type","x":1}'
echo '{"type":"artifact","name":"a.txt","mime":"text/plain","size":5,"data":"YWJj"}'
echo '{"type":"artifact","name":"ok.txt","size":3,"data":"YWJj"}'
for n in a b c; do
  printf '{"type":"artifact","name":"%s.bin","size":10000000,"data":"' $n
  head -c 10000000 /dev/zero | base64 -w0
  echo '"}'
done
echo '{"type":"result","output":"first"}'
echo '{"type":"result","output":"second"}'
)");
    run(message(), options(runtime));

    const auto warnings = texts("log", "warn");
    // Indexes 0 and 1 are the blocked-request warnings, so the two invalid events are at 2 and 3.
    ASSERT_GE(warnings.size(), 5u);
    EXPECT_TRUE(warnings[2].starts_with("[düğüm] geçersiz olay atlandı (log): ")) << warnings[2];
    // The unknown type is cut to its first 20 characters in the warning.
    EXPECT_TRUE(warnings[3].starts_with("[düğüm] geçersiz olay atlandı (a-very-long-unknown-): "))
        << warnings[3];
    EXPECT_EQ(warnings.back(), "[düğüm] ikinci çıktı atlandı");
    EXPECT_EQ(texts("error"),
              (std::vector<std::string>{"dosya atlandı (a.txt): boyut tutmuyor",
                                        "dosya atlandı (c.bin): çalışma başına 25 MB aşıldı"}));
    const auto artifacts = of("artifact");
    ASSERT_EQ(artifacts.size(), 3u);
    // A missing mime becomes application/octet-stream; the other members are passed through
    // unchanged.
    EXPECT_EQ(artifacts[0], (json::object{{"type", "artifact"},
                                          {"name", "ok.txt"},
                                          {"mime", "application/octet-stream"},
                                          {"size", 3},
                                          {"data", "YWJj"}}));
    EXPECT_EQ(artifacts[1].at("name"), "a.bin");
    EXPECT_EQ(artifacts[2].at("name"), "b.bin");
    // 10,000,000 bytes in base64 take ceil(10000000 / 3) × 4 = 3,333,334 × 4 = 13,333,336
    // characters.
    EXPECT_EQ(artifacts[2].at("data").as_string().size(), 13333336u);
    ASSERT_EQ(of("result").size(), 1u);
    EXPECT_EQ(of("result")[0].at("output"), "first");
    EXPECT_EQ(exitStatus(), "ok");
}

TEST_F(RunBot, LogsStopAtTheirCapWithOneLimitLine) {
    // Each line is a log event with 1000 characters of text. 1100 of them are 1,100,000 bytes, far
    // past the 64 KB log cap.
    const std::string line = R"({"type":"log","text":")" + std::string(1000, 'x') + R"("})";
    const auto runtime =
        standIn("yes '" + line + "' | head -n 1100\n" + R"(echo '{"type":"result","output":null}')");
    run(message(), options(runtime));

    const auto logs = of("log");
    ASSERT_FALSE(logs.empty());
    size_t bytes = 0;
    // The last log event is the limit notice, so it is left out of the sum.
    for (size_t i = 0; i + 1 < logs.size(); ++i) bytes += logs[i].at("text").as_string().size();
    // Two blocked-request lines come first; then the 1000-character lines until the cap.
    EXPECT_LE(bytes, 65536u);
    // The sum ends within one 1000-character line of 65536, so the log text is cut at whole events
    // near the cap.
    EXPECT_GT(bytes, 65536u - 1000u);
    EXPECT_EQ(logs.back().at("text"), "[düğüm] kayıt sınırı (64 KB) aşıldı; sonrası atlandı");
    EXPECT_EQ(logs.back().at("level"), "warn");
    // Cutting the logs does not stop the run: the result after them is still forwarded.
    EXPECT_EQ(of("result").size(), 1u);
    EXPECT_EQ(exitStatus(), "ok");
}

TEST_F(RunBot, AnOverlongLineStopsTheRun) {
    // 20 MB without a line break, and then the runner would wait for ever.
    const auto runtime = standIn("head -c 20000000 /dev/zero | tr '\\0' a\nexec sleep 300");
    run(message(), options(runtime));
    EXPECT_EQ(texts("error"), std::vector<std::string>{"bot süreci sınırı aşan bir satır yazdı; durduruldu"});
    EXPECT_EQ(exitStatus(), "failed");
    EXPECT_TRUE(runFolderGone());
}

TEST_F(RunBot, EndingsOfTheRunnerGiveTheirStatus) {
    struct Case {
        std::string name, body;
        std::string error;  //!< the start of the one error event, or empty for none
        std::string status;
        size_t results = 0;  //!< results forwarded
    };
    // In the masked case, 8000 copies of the 8-byte secret make 64,000 bytes, under 65536. Each
    // becomes 12 bytes once masked, giving 96,000 bytes. "result then failure" forwards its result
    // with no error event, yet a nonzero exit still gives "failed".
    const Case cases[] = {
        {"no result", "exit 0", "bot çıktı vermeden bitti", "failed"},
        {"bot failed", R"(echo '{"type":"error","message":"Error: hunter22 reddedildi"}'; exit 1)",
         "Error: •••• reddedildi", "failed"},
        {"result then failure", R"(echo '{"type":"result","output":1}'; exit 1)", "", "failed", 1},
        {"invalid result",
         "printf '{\"type\":\"result\",\"output\":\"'; head -c 70000 /dev/zero | tr '\\0' a; echo '\"}'",
         "çıktı reddedildi: çıktı en çok 64 KB JSON", "failed"},
        // 64 000 bytes of JSON that the mask (12 bytes for 8) takes over the limit.
        {"result too large once masked",
         "printf '{\"type\":\"result\",\"output\":\"'; yes hunter22 | head -n 8000 | tr -d '\\n'; echo '\"}'",
         "çıktı çok büyük (en çok 64 KB JSON)", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only events are reset between cases; launches and closes keep adding up across them.
        events.clear();
        // standIn rewrites runtime/node for each case, so every case starts its own script.
        run(message(), options(standIn(c.body)));
        const auto errors = texts("error");
        if (c.error.empty()) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].starts_with(c.error)) << errors[0];
        }
        EXPECT_EQ(of("result").size(), c.results);
        EXPECT_EQ(exitStatus(), c.status);
        EXPECT_TRUE(runFolderGone());
    }
}

TEST_F(RunBot, TheTimeLimitKillsTheWholeTree) {
    // A background member that ignores SIGTERM and keeps the output open, and a runner that never ends.
    const auto runtime = standIn("sh -c 'trap \"\" TERM; exec sleep 300' &\necho $! > '" + record.string() +
                                 ".bg'\necho '{\"type\":\"log\",\"text\":\"başladı\"}'\nexec sleep 300");
    // A one-second limit, set after validation by message().
    run(message({}, 1), options(runtime));
    EXPECT_EQ(texts("error"), std::vector<std::string>{"süre doldu (1 sn); süreç ağacı öldürüldü"});
    EXPECT_EQ(exitStatus(), "timeout");
    EXPECT_TRUE(ended(pidIn(record.string() + ".bg")));
    EXPECT_TRUE(runFolderGone());
    EXPECT_EQ(closes, 1);
}

TEST_F(RunBot, ABackgroundProcessLeftByAFinishedRunnerIsKilled) {
    // The background sleep has its standard streams moved off the pipes, so the runner's streams
    // close and the run finishes with "ok" while the sleep is still alive.
    const auto runtime = standIn("sleep 300 </dev/null >/dev/null 2>&1 &\necho $! > '" + record.string() +
                                 ".bg'\necho '{\"type\":\"result\",\"output\":true}'");
    run(message(), options(runtime));
    EXPECT_EQ(exitStatus(), "ok");
    // The leftover process must be ended even though the run itself succeeded.
    EXPECT_TRUE(ended(pidIn(record.string() + ".bg")));
}

TEST_F(RunBot, CancellationKillsTheTreeAndEndsWithCancelled) {
    const auto runtime = standIn("echo '{\"type\":\"log\",\"text\":\"başladı\"}'\nexec sleep 300");
    common::AbortController cancel;
    bool done = false;
    // runBot is spawned directly so the event callback can abort as soon as the runner's first log
    // arrives. The completion handler sets done whether or not an exception came out.
    asio::co_spawn(io,
                   runBot(
                       message(),
                       [&](json::value e) {
                           events.push_back(e.as_object());
                           if (e.at("type") == "log" && e.at("text") == "başladı") cancel.abort();
                       },
                       cancel.signal(), options(runtime)),
                   [&](std::exception_ptr) { done = true; });
    // io.run returns only when no work is left, which requires the killed runtime and the closed
    // browser to be finished with.
    io.run();
    ASSERT_TRUE(done);
    EXPECT_TRUE(texts("error").empty());
    EXPECT_EQ(exitStatus(), "cancelled");
    EXPECT_TRUE(runFolderGone());
    EXPECT_EQ(closes, 1);
}

TEST_F(RunBot, CancellationWhileTheBrowserLaunchesEndsTheWaitingRuntime) {
    // The runtime starts up while the browser launches and waits for the rest of its job. Its pid file
    // appears whole (renamed into place), since the cancel may kill it at any point after.
    const std::string r = record.string();
    // The runtime writes its pid to a temporary file and renames it into place, then reads
    // standard input until it is closed.
    const auto runtime = dir.write("runtime/node",
                                   "#!/bin/sh\necho $$ > '" + r + ".tmp'\nmv '" + r + ".tmp' '" + r +
                                       ".pid'\ncat > '" + r + ".stdin'\nexit 0\n",
                                   0755);
    common::AbortController cancel;
    auto o = options(runtime);
    auto standInLaunch = o.launch;
    // The wrapped launch polls every 10 ms, at most 3000 times (30 s), until the runtime's pid
    // file exists. It then aborts and only afterwards calls the original launcher. So the browser
    // is launched after cancellation and must still be closed.
    o.launch = [&, standInLaunch](BotLaunchRequest request) -> asio::awaitable<common::Result<BotBrowser>> {
        asio::steady_timer poll(io);
        for (int i = 0; i < 3000 && !fs::exists(r + ".pid"); ++i) {
            poll.expires_after(std::chrono::milliseconds(10));
            co_await poll.async_wait(asio::use_awaitable);
        }
        cancel.abort();
        co_return co_await standInLaunch(std::move(request));
    };
    run(message(), o, cancel.signal());
    EXPECT_TRUE(texts("error").empty());
    EXPECT_EQ(exitStatus(), "cancelled");
    ASSERT_TRUE(fs::exists(r + ".pid"));
    EXPECT_TRUE(ended(pidIn(r + ".pid")));
    // Only the first part of the job reached it: what it loads, no input and no credentials.
    const std::string input = readFileOr(r + ".stdin");
    EXPECT_EQ(input.find("hunter22"), std::string::npos) << input;
    // The endpoint belongs to the part of the job sent after the browser launches, so its absence
    // shows that part was never written.
    EXPECT_EQ(input.find("endpoint"), std::string::npos) << input;
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(runFolderGone());
}

TEST_F(RunBot, NothingStartsWhenStoppedBeforeOrWhenThePackageIsInvalid) {
    common::AbortController cancel;
    // Aborting before runBot starts leaves it a single exit event. The launches check at the end
    // also covers this first run.
    cancel.abort();
    run(message(), options(standIn("exit 0")), cancel.signal());
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(exitStatus(), "cancelled");

    events.clear();
    // The file list includes a package.json. The run reports it as an unsafe path before creating
    // any folder, launching a browser or starting the runtime.
    json::object files{{"bot.ts", "x"}, {"bot.js", "y"}, {"package.json", "{}"}, {"bot.json", "{}"}};
    run(message({}, 60, files), options(standIn("exit 0")));
    EXPECT_EQ(texts("error"), std::vector<std::string>{"paket geçersiz: güvensiz yol: package.json"});
    EXPECT_EQ(exitStatus(), "failed");
    EXPECT_EQ(launches, 0);
    EXPECT_FALSE(fs::exists(work / ".bots"));
    EXPECT_FALSE(fs::exists(record.string() + ".argv"));
}

TEST_F(RunBot, StartFailuresAreReportedAndCleanedUp) {
    struct Case {
        std::string name;
        // Each case changes one option in place. closes is the number of browser closes the case
        // expects.
        std::function<void(RunBotOptions&)> change;
        std::string errorStart;
        int closes;
    };
    const Case cases[] = {
        {"launch fails",
         [](RunBotOptions& o) {
             o.launch = [](BotLaunchRequest) -> asio::awaitable<common::Result<BotBrowser>> {
                 co_return common::fail("Chromium bulunamadı");
             };
         },
         "bot başlatılamadı: Chromium bulunamadı", 0},
        // A runtime that cannot start fails the run before a browser is launched.
        {"runtime missing", [this](RunBotOptions& o) { o.execPath = (dir / "nowhere/node").string(); },
         "bot başlatılamadı: spawn ", 0},
        {"runner missing", [this](RunBotOptions& o) { o.runnerPath = (dir / "nowhere.ts").string(); },
         "bot başlatılamadı: ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // The counters are reset per case so launches == closes compares only this case's calls.
        closes = 0;
        launches = 0;
        auto o = options(standIn("exit 0"));
        c.change(o);
        run(message(), o);
        const auto errors = texts("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(c.errorStart)) << errors[0];
        EXPECT_EQ(exitStatus(), "failed");
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(launches, closes);  // every browser launched is closed
        EXPECT_TRUE(runFolderGone());
    }
}

}  // namespace
}  // namespace velkarin::node_core

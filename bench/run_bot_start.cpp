// How long a bot run takes to start: from the run request to the bot's first log line.
//
// Two starts are timed, alternately, --runs times each (median taken):
//  1. the baseline: a Node.js script with the bot runtime's automation library that launches the
//     same Chromium headless, with the bot launcher's flags, opens a context and a page and prints
//     "ready" (run_bot_start_baseline.mjs); timed from its spawn to that line;
//  2. a real bot run through runBot on this process's event loop, with the node's own sandbox
//     launcher (egress proxy, browser server, protocol relay) and the real runner under the
//     permission model; the bot logs "ready" first thing; timed from the runBot call to that log
//     event. The run must then end with `exit` "ok".
// For the bot run it also prints where the time went: the package written and the runtime started
// (launch asked for), the browser behind proxy and relay ready (launch returned), the first log line.
// Prints the medians, the ratio and PASS (at most 1.5 times the baseline) or FAIL; exits 1 on a FAIL.
//
//   bench_run_bot_start --baseline <run_bot_start_baseline.mjs> [--runs N]   (run_bot_start.sh)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bots/bot_sandbox.hpp"
#include "bots/chromium.hpp"
#include "bots/run_bot.hpp"
#include "bots/runtime_layout.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/kill_tree.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/worker_pool.hpp"
#include "velkarin/protocol/bot_manifest.hpp"

namespace {

namespace asio = velkarin::asio;
namespace fs = std::filesystem;
namespace json = velkarin::common::json;
namespace common = velkarin::common;
namespace nc = velkarin::node_core;
using Clock = std::chrono::steady_clock;

constexpr double kTarget = 1.5;  //!< bot run start over baseline start, at most
constexpr auto kStartLimit = std::chrono::seconds(60);

double msSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

std::string envOr(const char* name, std::string fallback = {}) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

struct Setup {
    nc::BotRuntimeLayout runtime;
    std::string chromium;
    fs::path baselineScript;
    fs::path workRoot;
};

// Spawns the baseline script and waits for its "ready" line; the browser is closed by the script.
asio::awaitable<double> baselineStart(const Setup& setup) {
    const auto executor = co_await asio::this_coro::executor;
    common::SpawnOptions spawn;
    spawn.stdinMode = common::Stdio::Null;
    spawn.stderrMode = common::Stdio::Inherit;
    const auto start = Clock::now();
    auto child = common::spawnCommand(
        executor, setup.runtime.nodeExecutable().string(),
        {setup.baselineScript.string(), setup.runtime.playwrightEntry().string(), setup.chromium}, spawn);
    if (!child) throw std::runtime_error(child.message());
    std::string out;
    while (out.find("ready\n") == std::string::npos) {
        std::string chunk = co_await child->readStdout();
        if (chunk.empty()) {
            common::killTree(*child);
            throw std::runtime_error("baseline ended without a page: " + out);
        }
        out += chunk;
    }
    const double ms = msSince(start);
    const auto status = co_await child->wait();
    if (status.code.value_or(1) != 0) throw std::runtime_error("baseline failed after its page");
    co_return ms;
}

json::value botRunMessage(int run) {
    const json::object manifest{{"name", "start-olcum"}, {"version", "1.0.0"}, {"sites", json::array{}}};
    json::object msg{{"t", "bot_run"},
                     {"runId", "start-" + std::to_string(run)},
                     {"botId", "start"},
                     {"manifest", manifest},
                     {"files", json::object{{"bot.ts",
                                             "export default async function run({ log, page }) {\n"
                                             "  log('ready');\n"
                                             "  return { url: page.url() };\n"
                                             "}\n"},
                                            {"bot.json", json::serialize(manifest)}}},
                     {"timeoutSec", 60}};
    auto checked = velkarin::protocol::validateBotRun(json::value(std::move(msg)));
    if (!checked) throw std::runtime_error("bench bot_run invalid: " + checked.problem().message);
    return std::move(checked).value();
}

struct BotStart {
    double launchAskedMs = 0;  //!< package written, runtime started, browser asked for
    double browserMs = 0;      //!< proxy, browser server and relay ready
    double firstLogMs = 0;     //!< the bot's first log line
};

asio::awaitable<BotStart> botStart(const Setup& setup, std::shared_ptr<common::WorkerPool> workers, int run) {
    auto launcher = nc::botSandboxLauncher(nc::BotSandboxOptions{.runtime = setup.runtime,
                                                                 .search = {},
                                                                 .platform = "linux",
                                                                 .policyFiles = {},
                                                                 .workers = workers,
                                                                 .resolver = {},
                                                                 .extensionArgs = {},
                                                                 .log = {}});
    BotStart times;
    std::optional<Clock::time_point> firstLog;
    std::string exitStatus;
    std::vector<std::string> problems;

    const auto start = Clock::now();
    nc::RunBotOptions options;
    options.workRoot = setup.workRoot.string();
    options.execPath = setup.runtime.nodeExecutable().string();
    options.runnerPath = setup.runtime.runnerFile().string();
    options.sitesModulePath = setup.runtime.sitesModule().string();
    options.playwrightDir = setup.runtime.playwrightDir().string();
    options.executablePath = setup.chromium;
    options.workers = workers;
    options.launch = [&](nc::BotLaunchRequest request) -> asio::awaitable<common::Result<nc::BotBrowser>> {
        times.launchAskedMs = msSince(start);
        auto browser = co_await launcher(std::move(request));
        times.browserMs = msSince(start);
        co_return browser;
    };
    auto emit = [&](json::value event) {
        const auto& e = event.get_object();
        const std::string type(e.at("type").get_string());
        if (type == "log" && e.at("text").get_string() == "ready" && !firstLog) firstLog = Clock::now();
        if (type == "log" && e.at("text").get_string() != "ready")
            std::fprintf(stderr, "bot log: %s\n", std::string(e.at("text").get_string()).c_str());
        if (type == "error") problems.emplace_back(e.at("message").get_string());
        if (type == "exit") exitStatus = std::string(e.at("status").get_string());
    };
    co_await nc::runBot(botRunMessage(run), emit, common::AbortSignal{}, std::move(options));
    if (exitStatus != "ok" || !firstLog) {
        std::string why = "bot run ended " + exitStatus;
        for (const auto& p : problems) why += "; " + p;
        throw std::runtime_error(why);
    }
    times.firstLogMs = msSince(start, *firstLog);
    co_return times;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Setup findSetup(const fs::path& baseline) {
    Setup setup;
    auto runtime = nc::findBotRuntime(nc::selfExecutable(), envOr("HOME"));
    if (!runtime) throw std::runtime_error("no bot runtime beside this program or under ~/.local");
    setup.runtime = *runtime;
    nc::ChromiumSearch search;
    search.platform = "linux";
    search.browsersPath = nc::browsersFolder("linux", envOr("HOME"), envOr("PLAYWRIGHT_BROWSERS_PATH"), "",
                                             envOr("XDG_CACHE_HOME"));
    auto chromium = nc::findChromium(search);
    if (!chromium) throw std::runtime_error("no Chromium found");
    setup.chromium = chromium->executablePath;
    setup.baselineScript = fs::absolute(baseline);
    if (!fs::exists(setup.baselineScript))
        throw std::runtime_error("baseline script missing: " + setup.baselineScript.string());
    setup.workRoot = fs::temp_directory_path() / ("velkarin-bench-start-" + std::to_string(::getpid()));
    fs::create_directories(setup.workRoot);
    return setup;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    fs::path baseline;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else if (flag == "--baseline")
            baseline = argv[i + 1];
    }
    if (baseline.empty()) {
        std::fprintf(stderr, "usage: bench_run_bot_start --baseline <script> [--runs N]\n");
        return 2;
    }
    std::optional<Setup> setup;
    try {
        setup = findSetup(baseline);
        asio::io_context io;
        auto workers = std::make_shared<common::WorkerPool>(2);
        std::vector<double> base, ours, asked, browser;
        auto measure = [&]() -> asio::awaitable<void> {
            // One of each first, untimed: the page cache then holds the runtime, library and browser
            // for both alike.
            co_await baselineStart(*setup);
            co_await botStart(*setup, workers, 0);
            for (int run = 1; run <= runs; ++run) {
                const bool baselineFirst = run % 2 == 1;  // alternate, so neither always goes first
                if (baselineFirst) base.push_back(co_await baselineStart(*setup));
                const BotStart bot = co_await botStart(*setup, workers, run);
                if (!baselineFirst) base.push_back(co_await baselineStart(*setup));
                ours.push_back(bot.firstLogMs);
                asked.push_back(bot.launchAskedMs);
                browser.push_back(bot.browserMs);
            }
        };
        std::exception_ptr failure;
        asio::co_spawn(io, measure(), [&](std::exception_ptr e) { failure = e; });
        io.run();
        if (failure) std::rethrow_exception(failure);

        const double baseMs = median(base), oursMs = median(ours), ratio = oursMs / baseMs;
        std::printf("bot run start, %d runs each (median), Chromium %s\n", runs, setup->chromium.c_str());
        std::printf("baseline (Playwright launch to a ready page)   %7.0f ms\n", baseMs);
        std::printf("bot_run to the bot's first log line            %7.0f ms  ratio %.2f\n", oursMs, ratio);
        std::printf("  package written, runtime started at          %7.0f ms\n", median(asked));
        std::printf("  proxy, browser server and relay ready at     %7.0f ms\n", median(browser));
        const bool pass = ratio <= kTarget;
        std::printf("%s bot run start at most %.1fx the baseline\n", pass ? "PASS" : "FAIL", kTarget);
        fs::remove_all(setup->workRoot);
        return pass ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_run_bot_start: %s\n", e.what());
        if (setup) {
            std::error_code ignored;
            fs::remove_all(setup->workRoot, ignored);
        }
        return 1;
    }
}

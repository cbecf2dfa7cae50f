// How fast a real bot drives a real browser through the bot browser's relay.
//
// Starts what a bot run starts (the egress proxy, Chromium as an automation browser server through
// the launcher, under the bot runtime's Node.js) on one event loop, then runs a Node.js bot
// (bot_relay_bot.mjs, with the runtime's playwright-core) that does `page.evaluate` round trips,
// alternately connected straight to the browser server and through a fresh relay on the same loop,
// as the node's. Each round trip is two protocol messages (the call and its answer); the rate is
// messages per second of the timed loop, median of the runs of each kind. Target: through the relay
// at least 1/2 of straight. Prints the rates, the ratio and one PASS or FAIL line; exits 1 on a FAIL.
//
//   bench_bot_relay [--round-trips N] [--runs N] [--bot FILE]   (run it pinned: taskset -c 4,5 ...)
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bots/browser_server.hpp"
#include "bots/chromium.hpp"
#include "bots/egress_proxy.hpp"
#include "bots/relay.hpp"
#include "bots/runtime_layout.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace {

namespace asio = velkarin::asio;
namespace common = velkarin::common;
namespace nc = velkarin::node_core;
namespace fs = std::filesystem;

constexpr double kTarget = 0.5;  //!< relayed rate over straight rate, at least

struct Settings {
    int roundTrips = 2000;
    int runs = 5;
    fs::path bot;
};

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

std::string chromiumExecutable() {
    nc::ChromiumSearch search;
    search.platform = "linux";
    search.browsersPath = nc::browsersFolder(
        "linux", envOr("HOME", ""), envOr("PLAYWRIGHT_BROWSERS_PATH", ""), "", envOr("XDG_CACHE_HOME", ""));
    auto found = nc::findChromium(search);
    if (!found) throw std::runtime_error("no Chromium found");
    return found->executablePath;
}

// Runs the bot against `endpoint` and returns its messages per second.
asio::awaitable<double> botRate(const nc::BotRuntimeLayout& runtime, const Settings& settings,
                                const std::string& endpoint) {
    common::SpawnOptions spawn;
    spawn.stdinMode = common::Stdio::Null;
    spawn.stderrMode = common::Stdio::Inherit;
    const std::string node = runtime.nodeExecutable().string();
    std::vector<std::string> args{settings.bot.string(), "file://" + runtime.playwrightEntry().string(),
                                  endpoint, std::to_string(settings.roundTrips)};
    auto bot = common::spawnCommand(co_await asio::this_coro::executor, node, args, spawn);
    if (!bot) throw std::runtime_error(bot.message());
    std::string out;
    for (std::string chunk; !(chunk = co_await bot->readStdout()).empty();) out += chunk;
    const auto status = co_await bot->wait();
    if (status.code != 0) throw std::runtime_error("the bot failed against " + endpoint);
    auto report = common::parseJson(out);
    if (!report || !report->is_object()) throw std::runtime_error("the bot printed no report: " + out);
    const auto& object = report->get_object();
    const double roundTrips = object.at("roundTrips").to_number<double>();
    const double seconds = object.at("seconds").to_number<double>();
    co_return 2 * roundTrips / seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

asio::awaitable<int> measure(const Settings& settings) {
    auto executor = co_await asio::this_coro::executor;
    const auto runtime = nc::findBotRuntime(nc::selfExecutable(), envOr("HOME", ""));
    if (!runtime) throw std::runtime_error("no bot runtime beside this program or under ~/.local");

    // The browser stays behind the run's egress proxy, as in a bot run; the pages here need no site.
    auto proxy = nc::startEgressProxy(
        executor, nc::EgressProxyOptions{.sites = {},
                                         .onBlocked = [](const std::string&) {},
                                         .resolver = {},
                                         .workers = std::make_shared<common::WorkerPool>(1)});
    if (!proxy) throw std::runtime_error(proxy.message());
    nc::BrowserServerOptions serverOptions{.nodeExecutable = runtime->nodeExecutable(),
                                           .launcherFile = runtime->launcherFile(),
                                           .playwrightEntry = runtime->playwrightEntry(),
                                           .executablePath = chromiumExecutable(),
                                           .headless = true,
                                           .proxyServer = (*proxy)->address(),
                                           .extensionArgs = {}};
    auto server = co_await nc::startBrowserServer(serverOptions);
    if (!server) throw std::runtime_error(server.message());

    std::vector<double> straight, relayed;
    std::optional<std::string> failure;
    try {
        for (int r = 0; r < settings.runs; ++r) {
            straight.push_back(co_await botRate(*runtime, settings, server->endpoint()));
            auto relay = nc::startProtocolRelay(executor, {server->endpoint(), {}});
            if (!relay) throw std::runtime_error(relay.message());
            relayed.push_back(co_await botRate(*runtime, settings, (*relay)->endpoint()));
            (*relay)->close();
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    server->close();
    (*proxy)->close();
    if (failure) throw std::runtime_error(*failure);

    const double s = median(straight), p = median(relayed), ratio = p / s;
    const bool pass = ratio >= kTarget;
    std::cout << "page.evaluate round trips (" << settings.roundTrips << " per run, " << settings.runs
              << " runs): straight " << static_cast<long>(s) << " messages/s, through the relay "
              << static_cast<long>(p) << " messages/s, ratio " << ratio << "\n"
              << (pass ? "PASS" : "FAIL") << " relay: at least " << kTarget << " of straight\n";
    co_return pass ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    settings.bot = fs::path(VELKARIN_BENCH_SOURCE_DIR) / "bot_relay_bot.mjs";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--round-trips")
            settings.roundTrips = std::max(1, std::stoi(argv[i + 1]));
        else if (flag == "--runs")
            settings.runs = std::max(1, std::stoi(argv[i + 1]));
        else if (flag == "--bot")
            settings.bot = argv[i + 1];
        else {
            std::cerr << "usage: bench_bot_relay [--round-trips N] [--runs N] [--bot FILE]\n";
            return 2;
        }
    }
    asio::io_context io;
    int status = 2;
    asio::co_spawn(io, measure(settings), [&](std::exception_ptr error, int result) {
        if (!error) {
            status = result;
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::cerr << "bench_bot_relay: " << e.what() << "\n";
        }
    });
    io.run();
    return status;
}

#include "node_runtime.hpp"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ostream>

#include "actions/device_actions.hpp"
#include "agent_runner.hpp"
#include "bot_browser.hpp"
#include "bots/bot_sandbox.hpp"
#include "connection/device_client.hpp"
#include "extension_bridge_setup.hpp"
#include "keys/seal_key.hpp"
#include "state_line.hpp"
#include "texts.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/http_client.hpp"
#include "velkarin/common/log.hpp"
#include "velkarin/common/platform.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node {

namespace {

// Bots run when the bot runtime (Node.js, runner, launcher, automation library) is installed
// beside this executable or under ~/.local; the hello tells whether a Chromium is there too.
std::optional<node_core::BotHostOptions> botBrowserHost(const std::shared_ptr<common::WorkerPool>& workers,
                                                        std::ostream& out) {
    const PathInputs inputs = currentPathInputs();
    auto runtime = botRuntime(inputs);
    if (!runtime) return std::nullopt;
    const node_core::ChromiumSearch search = botChromiumSearch(inputs);
    node_core::BotHostOptions bots;
    bots.chromium = [search] { return node_core::findChromium(search).has_value(); };
    bots.run.execPath = runtime->nodeExecutable().string();
    bots.run.runnerPath = runtime->runnerFile().string();
    bots.run.sitesModulePath = runtime->sitesModule().string();
    bots.run.playwrightDir = runtime->playwrightDir().string();
    bots.run.launch = node_core::botSandboxLauncher(node_core::BotSandboxOptions{
        .runtime = *runtime,
        .search = search,
        .platform = inputs.platform,
        .policyFiles = [platform = inputs.platform] { return node_core::chromiumPolicyFiles(platform); },
        .workers = workers,
        .resolver = {},
        .extensionArgs = {},
        .log =
            [&out](std::string_view message, common::json::object extra) {
                common::writeLog(out, std::string(message), std::move(extra));
            }});
    return bots;
}

}  // namespace

namespace json = common::json;
using namespace asio::experimental::awaitable_operators;

namespace {

const char* signalName(int signo) {
    return signo == SIGINT ? "SIGINT" : "SIGTERM";
}

// Shutdown on the first SIGINT or SIGTERM. That signal goes back to its default action at once (a
// second one ends the process); the other kind is swallowed while the node winds down.
asio::awaitable<void> watchSignals(asio::signal_set& signals, std::shared_ptr<node_core::DeviceClient> client,
                                   std::function<void()> closeBridge, std::ostream& out,
                                   std::optional<int>& exitCode,
                                   std::optional<std::chrono::steady_clock::time_point>& deadline) {
    auto [ec, signo] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownGraceMs);
    boost::system::error_code ignored;
    signals.remove(signo, ignored);
    auto swallow = [&signals]() -> asio::awaitable<void> {
        for (;;) {
            auto [e, n] = co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (e) co_return;
        }
    };
    asio::co_spawn(signals.get_executor(), std::move(swallow), asio::detached);

    common::writeLog(
        out, texts::kStopping,
        {{"signal", signalName(signo)}, {"runningTurns", static_cast<int64_t>(client->runningTurns())}});
    asio::steady_timer grace(signals.get_executor(), *deadline - kDrainReserve);
    co_await (client->shutdown() || grace.async_wait(asio::use_awaitable));
    closeBridge();
    exitCode = 0;
}

// The node's own secret files, which device actions never show: the settings file (it holds the
// device token), the files kept beside it, the key store and its seal key.
std::vector<std::filesystem::path> secretFiles(const std::filesystem::path& settingsFile,
                                               const common::EnvMap& env, const std::string& home) {
    return {settingsFile, settingsFile.parent_path() / kBridgeInfoFileName,
            node_core::keys::keyStoreFile(settingsFile), node_core::keys::sealKeyFile(env, home)};
}

}  // namespace

int runNode(const RunConfig& config, const NodeSettings& settings, RunWiring wiring, std::ostream& out,
            std::ostream& err) {
    asio::io_context io;
    // Blocking work (mirror files) runs here. Joined before `io` goes, so that every result has a
    // loop to land on.
    auto workers = std::make_shared<common::WorkerPool>();
    std::optional<int> exitCode;  //!< set when the node is done
    //! Set by the stopping signal: the process ends by then whatever is still under way.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    StateLineFilter stateLines;
    std::shared_ptr<node_core::DeviceClient> client;

    auto bridge = startBridgeWithFallback(io.get_executor(), wiring.extensionBridgePort);
    if (!bridge) {
        err << texts::bridgeStartFailed(bridge.message()) << '\n';
        return 1;
    }
    (void)writeBridgeInfo(wiring.bridgeInfoFile, **bridge);  // the node runs without it all the same
    auto closeBridge = [bridge = *bridge, file = wiring.bridgeInfoFile] {
        bridge->close();
        removeBridgeInfo(file);
    };

    node_core::DeviceClientOptions options;
    options.panelUrl = settings.panelUrl;
    options.token = settings.token;
    options.hello = {common::hostName(), common::platformName(), common::archName(), VERSION};
    options.socket =
        node_core::webSocketFactory(io.get_executor(), {.handshakeTimeout = std::chrono::milliseconds(15000),
                                                        .extraCaFile = common::extraCaFromEnvironment()});
    options.home = common::homeDir();
    options.workers = workers;
    node_core::NativeExecutors native = wiring.desktop.value_or(node_core::NativeExecutors{});
    node_core::addBrowserExecutors(native, *bridge);
    node_core::DeviceActionContext actions;
    actions.home = options.home;
    actions.env = common::currentEnvironment();
    actions.native = std::move(native);
    actions.secretPaths = secretFiles(config.settingsFile, actions.env, options.home);
    options.deviceAction = node_core::deviceActionFunction(std::move(actions));
    const auto env = common::currentEnvironment();
    const auto keyStore = node_core::keys::fileKeyStore(
        node_core::keys::keyStoreFile(config.settingsFile),
        node_core::keys::sealingCodec(node_core::keys::sealKeyPlaces(env, options.home)));
    options.runner = makeRunner(
        config,
        [&out](const std::vector<std::string>& clis) {
            json::array list;
            for (const auto& line : clis) list.emplace_back(line);
            common::writeLog(out, texts::kClisScanned, {{"clis", std::move(list)}});
        },
        keyStore, workers);
    node_core::TerminalOptions terminal;
    terminal.allowed = [allowed = config.allowTerminal] { return allowed; };
    terminal.workRoot = config.workRoot.string();
    // The pseudo-terminal layer is probed once at start; VELKARIN_TERMINAL_PIPE=1 forces the pipe
    // backend (so both are exercised on one machine).
    const char* forcePipe = std::getenv("VELKARIN_TERMINAL_PIPE");
    terminal.pty = !(forcePipe && std::string_view(forcePipe) == "1") && node_core::ptyAvailable();
    options.terminal = std::move(terminal);
    options.quota =
        node_core::quota::QuotaHostOptions{node_core::quota::cliQuotaReader(options.home, env, workers)};
    options.keys = node_core::keys::KeyHostOptions{.store = keyStore};
    if (auto bots = botBrowserHost(workers, out)) options.bots = std::move(*bots);
    options.onActivity = [&out](const std::string& line) { common::writeLog(out, line); };
    options.onState = [&](const node_core::ConnectionState& state) {
        const std::string text = stateLineText(state);
        if (stateLines.changed(text)) {
            json::object extra;
            if (state.status == "offline") extra["retryInMs"] = state.retryInMs;
            common::writeLog(out, text, extra);
        }
        if (state.status == "unauthorized") {
            err << texts::kRevoked << '\n';
            err.flush();
            client->stop();
            closeBridge();
            exitCode = 3;
        }
    };
    client = node_core::DeviceClient::create(io.get_executor(), std::move(options));

    asio::signal_set signals(io, SIGINT, SIGTERM);
    asio::co_spawn(io, watchSignals(signals, client, closeBridge, out, exitCode, deadline), asio::detached);

    common::writeLog(out, texts::kStarting,
                     {{"panelUrl", settings.panelUrl},
                      {"workRoot", config.workRoot.string()},
                      {"maxTurns", config.maxTurns},
                      {"terminal", config.allowTerminal},
                      {"version", VERSION}});
    client->start();
    while (!exitCode && io.run_one()) {
    }
    // Let closing handshakes and child reaping finish, so nothing is left half done; a peer that
    // does not answer does not hold the exit up for long.
    boost::system::error_code ignored;
    signals.cancel(ignored);
    auto drainEnd = std::chrono::steady_clock::now() + kDrainOnExit;
    if (deadline) drainEnd = std::min(drainEnd, *deadline);
    io.run_until(drainEnd);
    workers->join();
    return exitCode.value_or(1);
}

}  // namespace velkarin::node

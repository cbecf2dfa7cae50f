/*
 * Builds what the node's run command hands its connection client: a detector that finds the
 * installed CLIs, logs them and reports them for the hello, and a turn handler that sets up CLI
 * and API options from the run configuration, the key store and the worker pool, then awaits one
 * turn. Also offers a blocking detection for the status output.
 */
#include "agent_runner.hpp"

#include <unistd.h>

#include "agents/cli_prepare.hpp"
#include "turns/turn.hpp"
#include "velkarin/common/platform.hpp"

namespace velkarin::node {

namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// The running executable: hook commands written for the CLIs run it with a hook file.
std::string selfPath() {
    // Returns an empty path when /proc/self/exe cannot be read, for instance where there is no
    // /proc.
    std::error_code ec;
    const auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace

std::vector<CliLine> cliLines(const std::vector<node_core::DetectedCli>& clis) {
    std::vector<CliLine> lines;
    for (const auto& c : clis) lines.push_back({c.name, c.version, c.signedIn});
    return lines;
}

std::vector<node_core::DetectedCli> detectClisNow() {
    // A private event loop: run returns once the detection coroutine is done, so found is filled
    // by then.
    asio::io_context io;
    std::vector<node_core::DetectedCli> found;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            node_core::DetectOptions options;
            found = co_await node_core::detectClis(std::move(options));
        },
        asio::detached);
    io.run();
    return found;
}

node_core::RunnerOptions makeRunner(const RunConfig& config,
                                    std::function<void(const std::vector<std::string>&)> logClis,
                                    std::shared_ptr<node_core::keys::FileKeyStore> keyStore,
                                    std::shared_ptr<common::WorkerPool> workers) {
    node_core::RunnerOptions runner;
    runner.workRoot = config.workRoot.string();
    runner.maxTurns = config.maxTurns;
    // Captures logClis by value, because the runner keeps this detector after makeRunner returns.
    runner.detect = [logClis]() -> asio::awaitable<std::vector<protocol::HelloCli>> {
        node_core::DetectOptions options;
        const auto found = co_await node_core::detectClis(std::move(options));
        std::vector<std::string> lines;
        for (const auto& c : cliLines(found)) lines.push_back(cliLine(c));
        logClis(lines);
        std::vector<protocol::HelloCli> clis;
        for (const auto& c : found) clis.push_back({c.name, c.version, c.signedIn, c.models});
        co_return clis;
    };
    // config, keyStore and workers are copied into the handler, so each turn can use them after
    // makeRunner returns.
    runner.turn = [config, keyStore, workers](
                      json::value body, node_core::TurnEventSink sink,
                      node_core::TurnContext context) -> asio::awaitable<common::Status> {
        // One search environment per turn, shared by the CLI options, the turn options and the
        // resolver.
        const common::EnvMap env = node_core::cliSearchEnv();
        node_core::CliTurnOptions cli;
        cli.workRoot = config.workRoot;
        cli.level = context.level;
        cli.cardsDir = config.cardsDir;
        cli.userHome = common::homeDir();
        cli.env = env;
        cli.execPath = selfPath();
        cli.platform = common::platformName();
        cli.tempDir = fs::temp_directory_path();

        node_core::TurnOptions turn;
        turn.workRoot = config.workRoot;
        turn.level = context.level;
        turn.env = env;
        turn.hasKeyStore = true;  // `run` always keeps the key store beside its settings
        // Reading the key store runs on the worker pool, and the turn awaits its result.
        turn.api.keys = [keyStore, workers]() -> asio::awaitable<common::Result<json::array>> {
            auto read = [keyStore] { return keyStore->read(); };
            co_return co_await workers->run(std::move(read));
        };
        turn.api.workers = workers;
        turn.resolve = node_core::searchResolver(env, cli.platform);
        // Copies the CLI options in; the third argument is not used.
        turn.prepare = [cli](const json::object& b, const node_core::ResolvedCli& resolved, const fs::path&) {
            return node_core::prepareCli(b, cli, resolved);
        };
        turn.writable = context.writable;
        co_await node_core::runTurn(std::move(body.as_object()), std::move(sink), context.cancel,
                                    std::move(turn));
        co_return common::Ok{};
    };
    return runner;
}

}  // namespace velkarin::node

/*
 * Detects the installed agent CLIs: detectClis fills in defaults for home, platform, environment
 * and resolver, then probes agy, claude, codex and pi concurrently with detectOne. Each detectOne
 * resolves the program, checks credentials and awaits its version probe, together with the models
 * probe for a signed-in codex. The shared Detection is only read during the probes, and results
 * come back in CLIS order with uninstalled CLIs dropped.
 */
#include "cli_detect.hpp"

#include <exception>

#include "velkarin/common/platform.hpp"

namespace velkarin::node_core {

namespace json = common::json;
using namespace asio::experimental::awaitable_operators;

namespace {

// Shared by the concurrent detectOne calls by const reference; detectClis awaits all of them
// before d goes out of scope.
struct Detection {
    CliResolver resolve;
    SignedInContext signedIn;
    std::chrono::milliseconds versionTimeout;
    std::chrono::milliseconds modelsTimeout;
};

// One CLI, or nothing when it is not installed. Every failure inside stays inside (detection of the
// other CLIs and the hello go on), except cancellation of the whole detection.
asio::awaitable<std::optional<DetectedCli>> detectOne(std::string_view name, const Detection& d) {
    try {
        const auto resolved = d.resolve(name);
        if (!resolved) co_return std::nullopt;
        DetectedCli cli;
        cli.name = std::string(name);
        cli.signedIn = isSignedIn(name, d.signedIn);
        // For a signed-in codex the version and models probes run at the same time, and both
        // finish before the record is filled.
        if (name == "codex" && cli.signedIn) {
            auto [version, models] = co_await (cliVersion(*resolved, d.signedIn.env, d.versionTimeout) &&
                                               codexModels(*resolved, d.signedIn.env, d.modelsTimeout));
            cli.version = std::move(version);
            cli.models = std::move(models);
        } else {
            cli.version = co_await cliVersion(*resolved, d.signedIn.env, d.versionTimeout);
        }
        // claude's models are always the fixed aliases, never probed.
        if (name == "claude") cli.models.emplace(CLAUDE_MODEL_ALIASES.begin(), CLAUDE_MODEL_ALIASES.end());
        co_return cli;
    } catch (const boost::system::system_error& e) {
        if (e.code() == asio::error::operation_aborted) throw;  // detection as a whole was cancelled
    } catch (const std::exception&) {
        // reported below with an unknown version
    }
    // Record after a failure: version "?", not signed in, no models.
    co_return DetectedCli{std::string(name), "?", false, std::nullopt};
}

}  // namespace

json::object toJson(const DetectedCli& cli) {
    json::object out{{"name", cli.name}, {"version", cli.version}, {"signedIn", cli.signedIn}};
    // The models key is left out entirely when there is no list.
    if (cli.models) {
        json::array models;
        for (const auto& m : *cli.models) models.emplace_back(m);
        out["models"] = std::move(models);
    }
    return out;
}

asio::awaitable<std::vector<DetectedCli>> detectClis(DetectOptions options) {
    Detection d;
    // An empty home or platform and a missing env or resolver each fall back to this process's own
    // values.
    d.signedIn.home = options.home.empty() ? std::filesystem::path(common::homeDir()) : options.home;
    d.signedIn.platform = options.platform.empty() ? common::platformName() : options.platform;
    d.signedIn.env = options.env
                         ? std::move(*options.env)
                         : cliSearchEnv(common::currentEnvironment(), d.signedIn.home, d.signedIn.platform);
    d.resolve =
        options.resolve ? std::move(options.resolve) : searchResolver(d.signedIn.env, d.signedIn.platform);
    d.versionTimeout = options.versionTimeout;
    d.modelsTimeout = options.modelsTimeout;

    // Every CLI of CLIS except the node's own "api", in CLIS order.
    auto [agy, claude, codex, pi] = co_await (detectOne(CLIS[0], d) && detectOne(CLIS[1], d) &&
                                              detectOne(CLIS[2], d) && detectOne(CLIS[4], d));
    std::vector<DetectedCli> found;
    for (auto* cli : {&agy, &claude, &codex, &pi}) {
        // An uninstalled CLI is nullopt and skipped; the rest keep CLIS order.
        if (*cli) found.push_back(std::move(**cli));
    }
    co_return found;
}

}  // namespace velkarin::node_core

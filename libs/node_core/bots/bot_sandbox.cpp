/*
 * Builds the launcher that gives each bot run its own browser behind a site filter. A launch first
 * picks the Chromium executable and starts an egress proxy limited to the request's sites. It then
 * starts a browser server that sends its traffic through that proxy and puts a protocol relay in
 * front of it; the caller only sees the relay's endpoint. Every failure closes what was already
 * opened, and a successful launch returns a close function that ends all three. The first launch
 * in a process also logs which policy layer is in effect.
 */
#include "bot_sandbox.hpp"

#include <memory>

#include "browser_server.hpp"
#include "egress_proxy.hpp"
#include "relay.hpp"

namespace velkarin::node_core {

namespace json = common::json;

// With policy files present, the line is kBotPolicyOn with the file list. With none, only Linux
// gets the kBotPolicyOff line and its hint, and other platforms get nothing to log.
std::optional<std::pair<std::string, json::object>> botPolicyLine(const std::string& platform,
                                                                  const std::vector<std::string>& files) {
    if (!files.empty()) {
        json::array list;
        for (const auto& f : files) list.emplace_back(f);
        return std::pair{std::string(kBotPolicyOn), json::object{{"files", std::move(list)}}};
    }
    if (platform != "linux") return std::nullopt;
    return std::pair{std::string(kBotPolicyOff), json::object{{"hint", kBotPolicyHint}}};
}

namespace {

// The policy layer is told once per node process, at its first bot launch.
void logPolicyLayerOnce(const BotSandboxOptions& options) {
    // The flag is set before the work, so even a launch that ends up logging nothing uses the one
    // chance.
    static bool logged = false;
    if (logged) return;
    logged = true;
    const auto files = options.policyFiles ? options.policyFiles() : std::vector<std::string>{};
    if (auto line = botPolicyLine(options.platform, files); line && options.log)
        options.log(line->first, std::move(line->second));
}

asio::awaitable<common::Result<BotBrowser>> launch(std::shared_ptr<const BotSandboxOptions> options,
                                                   BotLaunchRequest request) {
    const auto executor = co_await asio::this_coro::executor;
    std::string executable = request.executablePath;
    if (executable.empty()) {
        // An explicit path in the request wins; the search runs only when that path is empty.
        if (auto found = findChromium(options->search)) executable = found->executablePath;
    }
    if (executable.empty()) co_return common::fail(std::string(kNoBotChromium));
    logPolicyLayerOnce(*options);

    auto proxy = startEgressProxy(executor, EgressProxyOptions{.sites = request.sites,
                                                               .onBlocked = request.blocked,
                                                               .resolver = options->resolver,
                                                               .workers = options->workers});
    if (!proxy) co_return common::fail(proxy.message());

    BrowserServerOptions serverOptions{.nodeExecutable = options->runtime.nodeExecutable(),
                                       .launcherFile = options->runtime.launcherFile(),
                                       .playwrightEntry = options->runtime.playwrightEntry(),
                                       .executablePath = executable,
                                       .headless = request.headless,
                                       .proxyServer = (*proxy)->address(),
                                       .extensionArgs = botExtensionArgs(options->extensionArgs)};
    auto started = co_await startBrowserServer(serverOptions);
    if (!started) {
        (*proxy)->close();
        co_return common::fail(started.message());
    }
    auto server = std::make_shared<BrowserServer>(std::move(started.value()));

    // The callback is copied out and checked each time it is called, so a request without one
    // simply drops the relay's notices.
    auto blocked = request.blocked;
    auto relay = startProtocolRelay(executor, ProtocolRelayOptions{.target = server->endpoint(),
                                                                   .onBlocked = [blocked](std::string text) {
                                                                       if (blocked) blocked(text);
                                                                   }});
    if (!relay) {
        server->close();
        (*proxy)->close();
        co_return common::fail(relay.message());
    }
    BotBrowser browser;
    browser.endpoint = (*relay)->endpoint();
    // Closed in the reverse order of opening; each close is quiet about what is already gone.
    browser.close = [relay = *relay, server, proxy = *proxy]() -> asio::awaitable<void> {
        // The lambda holds shared owners of the relay, server and proxy, which keeps all three
        // alive until the run calls close.
        relay->close();
        server->close();
        proxy->close();
        co_return;
    };
    co_return browser;
}

}  // namespace

BotLaunchFunction botSandboxLauncher(BotSandboxOptions options) {
    // Every launch shares the options read-only, and each launch coroutine holds its own
    // reference, so the options can outlive the returned function.
    auto shared = std::make_shared<const BotSandboxOptions>(std::move(options));
    return [shared](BotLaunchRequest request) { return launch(shared, std::move(request)); };
}

}  // namespace velkarin::node_core

#include "browser_server.hpp"

#include <utility>
#include <variant>

#include "velkarin/common/json.hpp"
#include "velkarin/common/kill_tree.hpp"

namespace velkarin::node_core {

namespace json = common::json;
using namespace asio::experimental::awaitable_operators;

namespace {
//! Longest first line the launcher may write: an address or a launch failure.
constexpr size_t kLauncherLineMax = 64 * 1024;

// Every launch failure shares this prefix, so the caller sees one form whatever the step that
// failed.
std::string launchFailure(std::string_view reason) {
    return "tarayıcı sunucusu başlatılamadı: " + std::string(reason);
}

// The launcher's first line, or why there is none; `line` is empty when it ended without one.
asio::awaitable<std::string> readFirstLine(common::Child& launcher) {
    std::string buffered;
    for (;;) {
        const auto nl = buffered.find('\n');
        if (nl != std::string::npos) co_return buffered.substr(0, nl);
        // Once more than kLauncherLineMax bytes have arrived without a newline, the whole buffer
        // is handed back unterminated instead of growing without bound.
        if (buffered.size() > kLauncherLineMax) co_return buffered;
        std::string chunk = co_await launcher.readStdout();
        // An empty read is taken as the end of the launcher's output; the partial text read so far
        // becomes the line, or "" if nothing came.
        if (chunk.empty()) co_return buffered;
        buffered += chunk;
    }
}

common::Result<std::string> endpointFrom(const std::string& line) {
    auto parsed = common::parseJson(line);
    if (!parsed || !parsed->is_object()) {
        // An empty line means the launcher ended without writing anything, which gets its own
        // wording.
        if (line.empty()) return common::fail(launchFailure("adres vermeden bitti"));
        return common::fail(launchFailure("anlaşılmayan yanıt: " + line.substr(0, 200)));
    }
    const auto& reply = parsed->as_object();
    if (auto endpoint = common::stringMember(reply, "wsEndpoint");
        endpoint && endpoint->starts_with("ws://127.0.0.1:")) {
        return std::string(*endpoint);
    }
    // The launcher's own error text is used only when there is no acceptable endpoint.
    if (auto error = common::stringMember(reply, "error")) return common::fail(launchFailure(*error));
    return common::fail(launchFailure("anlaşılmayan yanıt: " + line.substr(0, 200)));
}
}  // namespace

std::vector<std::string> botExtensionArgs(const std::vector<std::string>& args) {
    std::vector<std::string> kept;
    for (const auto& arg : args) {
        // Matching is by prefix and keeps the input order; for example, ["--load-extension=/a",
        // "--no-sandbox"] gives ["--load-extension=/a"].
        if (arg.starts_with("--disable-extensions-except=") || arg.starts_with("--load-extension="))
            kept.push_back(arg);
    }
    return kept;
}

common::EnvMap browserServerEnvironment(bool headless, const common::EnvMap& current) {
    // The map starts empty, so the launcher inherits nothing beyond these names. A name missing
    // from `current` is simply left out.
    common::EnvMap env;
    std::vector<const char*> names = {"PATH"};
    if (!headless) names.insert(names.end(), {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"});
    for (const char* name : names) {
        if (auto it = current.find(name); it != current.end()) env[name] = it->second;
    }
    return env;
}

std::string browserServerOptionsLine(const BrowserServerOptions& options) {
    json::array extensionArgs;
    // The extension arguments are filtered again here, so unfiltered options never reach the
    // launcher.
    for (const auto& arg : botExtensionArgs(options.extensionArgs)) extensionArgs.emplace_back(arg);
    json::object line;
    line["playwright"] = "file://" + options.playwrightEntry.string();
    line["executablePath"] = options.executablePath;
    line["headless"] = options.headless;
    line["proxyServer"] = options.proxyServer;
    line["extensionArgs"] = std::move(extensionArgs);
    return common::stringifyJson(line);
}

BrowserServer::BrowserServer(std::string endpoint, common::Child launcher)
    : endpoint_(std::move(endpoint)), launcher_(std::move(launcher)) {}

BrowserServer::BrowserServer(BrowserServer&& other) noexcept
    : endpoint_(std::move(other.endpoint_)), launcher_(std::exchange(other.launcher_, std::nullopt)) {}

BrowserServer& BrowserServer::operator=(BrowserServer&& other) noexcept {
    if (this != &other) {
        // The launcher owned so far is stopped before being replaced; otherwise its process would
        // be left running unowned.
        close();
        endpoint_ = std::move(other.endpoint_);
        launcher_ = std::exchange(other.launcher_, std::nullopt);
    }
    return *this;
}

BrowserServer::~BrowserServer() {
    close();
}

pid_t BrowserServer::launcherPid() const {
    // Returns -1 after close() or a move.
    return launcher_ ? launcher_->pid() : -1;
}

void BrowserServer::close() {
    if (!launcher_) return;
    // Closing stdin first is the launcher's signal to close the browser; killTree then stops the
    // whole group.
    launcher_->closeStdin();
    common::killTree(*launcher_);
    // Resetting the launcher is what makes later close() calls do nothing.
    launcher_.reset();
}

asio::awaitable<common::Result<BrowserServer>> startBrowserServer(const BrowserServerOptions& options) {
    const auto executor = co_await asio::this_coro::executor;
    common::SpawnOptions spawn;
    spawn.env = browserServerEnvironment(options.headless, common::currentEnvironment());
    spawn.stderrMode = common::Stdio::Null;
    // A new process group lets killTree reach the launcher and everything it spawned. stderr is
    // discarded, so only stdout carries the answer.
    spawn.newProcessGroup = true;
    auto launcher = common::spawnCommand(executor, options.nodeExecutable.string(),
                                         {options.launcherFile.string()}, spawn);
    if (!launcher) co_return common::fail(launchFailure(launcher.message()));

    // Standard input stays open: its end is the launcher's order to close the browser.
    if (auto written = co_await launcher->writeStdin(browserServerOptionsLine(options) + "\n"); !written) {
        common::killTree(*launcher);
        co_return common::fail(launchFailure(written.message()));
    }

    // The timer is armed only after the options were written, so startLimit counts from that
    // point.
    asio::steady_timer timer(executor);
    timer.expires_after(options.startLimit);
    std::variant<std::string, std::monostate> outcome;
    try {
        // The awaitable || operator cancels whichever side loses. Index 0 of the result holds the
        // line and index 1 means the timer fired.
        outcome = co_await (readFirstLine(*launcher) || timer.async_wait(asio::use_awaitable));
    } catch (...) {
        // An exception here, such as cancellation of this coroutine, still kills the launcher
        // before rethrowing, so no process outlives the failure.
        common::killTree(*launcher);
        throw;
    }
    if (outcome.index() == 1) {
        common::killTree(*launcher);
        co_return common::fail(
            launchFailure(std::to_string(options.startLimit.count() / 1000) + " sn içinde adres vermedi"));
    }
    auto endpoint = endpointFrom(std::get<0>(outcome));
    if (!endpoint) {
        common::killTree(*launcher);
        // The error is already prefixed by launchFailure.
        co_return endpoint.error();
    }
    // From here on, the BrowserServer's close() or destructor is what stops the launcher.
    co_return BrowserServer(std::move(*endpoint), std::move(launcher.value()));
}

}  // namespace velkarin::node_core

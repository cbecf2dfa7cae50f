/*
 * Runs the checks behind `doctor`, each producing DoctorLine values through pass, failed and note.
 * checkPanel is a coroutine that follows the network path to the panel in order: name resolution,
 * a TCP connect, an HTTP(S) fetch of the origin with a clock comparison against its Date header,
 * and finally a WebSocket upgrade that carries the device token. It returns at the first failing
 * step. Resolve and connect are each bounded by a Deadline that cancels the pending operation,
 * while the fetch and the upgrade hand the timeout to their own options. checkLocal is synchronous
 * and checks free space, the bridge port, Chromium and `node`.
 */
#include "doctor.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "bot_browser.hpp"
#include "connection/device_client.hpp"
#include "connection/ws_connection.hpp"
#include "doctor_texts.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "velkarin/common/http_client.hpp"
#include "velkarin/common/platform.hpp"
#include "velkarin/common/url.hpp"

namespace velkarin::node {

namespace fs = std::filesystem;
using Kind = DoctorLine::Kind;

// The fix is left empty, so the printer writes no fix line under a pass.
DoctorLine pass(std::string text) {
    return {Kind::Pass, std::move(text), {}};
}
// The fix texts are string_views into constants; copying them makes the line own its text.
DoctorLine failed(std::string text, std::string_view fix) {
    return {Kind::Fail, std::move(text), std::string(fix)};
}
DoctorLine note(std::string text, std::string_view fix) {
    return {Kind::Note, std::move(text), std::string(fix)};
}

namespace {

//! A timer that runs `onExpiry` (a cancellation) unless it is destroyed first.
class Deadline {
  public:
    // The expiry flag is shared with the wait handler, so the handler never touches a destroyed
    // member even if it runs after the Deadline is gone.
    Deadline(const asio::any_io_executor& executor, std::chrono::milliseconds timeout,
             std::function<void()> onExpiry)
        : timer_(executor, timeout), expired_(std::make_shared<bool>(false)) {
        // A wait ended by the destructor's cancel arrives with an error and does nothing.
        // Otherwise the flag is set before onExpiry runs, which lets the caller tell a timeout
        // from any other error.
        timer_.async_wait([expired = expired_, onExpiry = std::move(onExpiry)](boost::system::error_code ec) {
            if (ec) return;
            *expired = true;
            onExpiry();
        });
    }
    // Cancelling on destruction keeps onExpiry from firing once the guarded step and its scope are
    // finished.
    ~Deadline() { timer_.cancel(); }
    bool expired() const { return *expired_; }

  private:
    asio::steady_timer timer_;
    std::shared_ptr<bool> expired_;
};

// Counts whole seconds, truncated: a 1500 ms timeout reads as 1.
std::string timedOut(std::chrono::milliseconds timeout) {
    return "yanıt yok (" + std::to_string(timeout.count() / 1000) + " sn)";
}

//! The WebSocket upgrade with the token: open, refused with a status, or failed.
struct UpgradeOutcome {
    // status stays 0 when no HTTP status was reported, for example when the connection failed
    // before any answer.
    bool opened = false;
    unsigned status = 0;
};

// Waits on a timer set to the far future that only the open and close handlers cancel, so the
// coroutine resumes on the first of those events. A device URL that cannot be built gives an empty
// outcome (not opened, status 0), and the caller reports that as a failed socket.
asio::awaitable<std::optional<UpgradeOutcome>> tryUpgrade(const NodeSettings& settings,
                                                          std::chrono::milliseconds timeout,
                                                          std::optional<std::string> extraCaFile) {
    auto url = node_core::deviceWsUrl(settings.panelUrl);
    if (!url) co_return UpgradeOutcome{};
    auto executor = co_await asio::this_coro::executor;
    auto outcome = std::make_shared<UpgradeOutcome>();
    // Used as a one-shot event rather than a timer; the handshake timeout in the options bounds
    // how long the wait can last.
    auto done = std::make_shared<asio::steady_timer>(executor, std::chrono::steady_clock::time_point::max());
    // Holding the connection in this frame keeps it alive while suspended and allows the close
    // after a successful open.
    std::shared_ptr<node_core::WsConnection> socket;
    node_core::WsConnection::Handlers handlers;
    handlers.onOpen = [outcome, done] {
        outcome->opened = true;
        done->cancel();
    };
    // Only records the refusal status; waking the coroutine is left to onClose.
    handlers.onUpgradeStatus = [outcome](unsigned status) { outcome->status = status; };
    handlers.onClose = [done](int, std::string) { done->cancel(); };
    node_core::WsOpenOptions options;
    options.handshakeTimeout = timeout;
    options.extraCaFile = std::move(extraCaFile);
    socket = node_core::openWebSocket(executor, *url, {{"authorization", "Bearer " + settings.token}},
                                      handlers, options);
    // as_tuple hands back the operation_aborted from cancel() as a value instead of throwing it.
    co_await done->async_wait(asio::as_tuple(asio::use_awaitable));
    // A normal close (1000) is sent only for a socket that actually opened.
    if (outcome->opened) socket->close(1000, "doctor");
    co_return *outcome;
}

// From 1 GiB up the size is shown in GiB with one decimal, below that in whole MiB, truncated. For
// example, 1610612736 bytes gives "1.5 GiB" and 524288000 gives "500 MiB".
std::string humanBytes(unsigned long long bytes) {
    char out[32];
    if (bytes >= (1ull << 30)) {
        std::snprintf(out, sizeof out, "%.1f GiB", static_cast<double>(bytes) / (1ull << 30));
    } else {
        std::snprintf(out, sizeof out, "%llu MiB", bytes >> 20);
    }
    return out;
}

}  // namespace

// Only the form with a literal trailing GMT is accepted, and any leftover text fails. timegm reads
// the fields as UTC. The copy supplies the NUL terminator strptime needs, which a string_view may
// lack.
std::optional<long long> parseHttpDate(std::string_view text) {
    std::tm tm{};
    const std::string copy(text);
    const char* end = ::strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (end == nullptr || *end != '\0') return std::nullopt;
    return static_cast<long long>(::timegm(&tm));
}

asio::awaitable<std::vector<DoctorLine>> checkPanel(NodeSettings settings, std::chrono::milliseconds timeout,
                                                    std::optional<std::string> extraCaFile) {
    std::vector<DoctorLine> lines;
    auto url = common::parseUrl(settings.panelUrl);
    // A panel address that cannot be parsed came from pairing, so the fix offered is to pair
    // again.
    if (!url) {
        lines.push_back(failed(texts::doctorUnresolved(settings.panelUrl, url.message()), texts::kFixPair));
        co_return lines;
    }
    auto executor = co_await asio::this_coro::executor;

    tcp::resolver resolver(executor);
    // On expiry the resolver is cancelled, which ends the resolve below with an error.
    Deadline resolveDeadline(executor, timeout, [&resolver] { resolver.cancel(); });
    auto [resolveError, endpoints] = co_await resolver.async_resolve(url->bareHost(), url->effectivePort(),
                                                                     asio::as_tuple(asio::use_awaitable));
    if (resolveError) {
        // expired() separates a cancel caused by the deadline from a real resolver error.
        const std::string why = resolveDeadline.expired() ? timedOut(timeout) : resolveError.message();
        lines.push_back(failed(texts::doctorUnresolved(url->host, why), texts::kFixDns));
        co_return lines;
    }
    std::string addresses;
    // Joins the addresses with commas, skipping any whose text already appears in the list.
    for (const auto& entry : endpoints) {
        const std::string address = entry.endpoint().address().to_string();
        if (addresses.find(address) != std::string::npos) continue;
        addresses += addresses.empty() ? address : ", " + address;
    }
    lines.push_back(pass(texts::doctorResolved(url->host, addresses)));

    tcp::socket socket(executor);
    // Closing the socket on expiry aborts the async_connect in progress.
    Deadline connectDeadline(executor, timeout, [&socket] { socket.close(); });
    auto [connectError, peer] =
        co_await asio::async_connect(socket, endpoints, asio::as_tuple(asio::use_awaitable));
    if (connectError) {
        const std::string why = connectDeadline.expired() ? timedOut(timeout) : connectError.message();
        lines.push_back(
            failed(texts::doctorTcpFailed(url->host + ":" + url->effectivePort(), why), texts::kFixTcp));
        co_return lines;
    }
    lines.push_back(pass(texts::doctorTcp(peer.address().to_string() + ":" + url->effectivePort())));
    // This connection only proves reachability; the HTTP step below makes its own.
    socket.close();

    common::HttpRequest request;
    request.url = url->origin() + "/";
    request.timeout = timeout;
    request.extraCaFile = extraCaFile;
    // Only the status and headers are used, so the body is capped at 1 MiB.
    request.maxBodyBytes = 1u << 20;
    auto response = co_await common::httpFetch(std::move(request));
    if (!response) {
        // Classified by wording: any message containing "time" gets the timeout fix, and every
        // other message gets the TLS fix.
        const bool slow = response.message().find("time") != std::string::npos;
        lines.push_back(
            failed(texts::doctorHttpsFailed(response.message()), slow ? texts::kFixTimeout : texts::kFixTls));
        co_return lines;
    }
    lines.push_back(pass(texts::doctorHttps(url->secure(), response->status)));
    // A missing or unparsable Date header skips the clock line without failing anything.
    if (auto date = response->header("date")) {
        if (auto panelTime = parseHttpDate(*date)) {
            // A positive value means the local clock is ahead. Being 400 s ahead gives a skew of
            // 400, which is above 300 and fails.
            const long long skew = static_cast<long long>(std::time(nullptr)) - *panelTime;
            if (std::llabs(skew) > kDoctorMaxSkewSeconds) {
                lines.push_back(failed(texts::doctorClock(skew), texts::kFixClock));
                co_return lines;
            }
            lines.push_back(pass(texts::doctorClock(skew)));
        }
    }

    // 401 and 403 mean the token was refused and ask for re-pairing. Any other status points at
    // the socket path. No status at all (connect failure, timeout, bad URL) gives the generic
    // failure.
    auto upgrade = co_await tryUpgrade(settings, timeout, extraCaFile);
    if (upgrade && upgrade->opened) {
        lines.push_back(pass(std::string(texts::kDeviceSocketOpen)));
    } else if (upgrade && (upgrade->status == 401 || upgrade->status == 403)) {
        lines.push_back(failed(texts::doctorDeviceRefused(upgrade->status), texts::kFixRepair));
    } else if (upgrade && upgrade->status != 0) {
        lines.push_back(failed(texts::doctorDeviceRefused(upgrade->status), texts::kFixDeviceSocket));
    } else {
        lines.push_back(failed(std::string(texts::kDeviceSocketFailed), texts::kFixDeviceSocket));
    }
    co_return lines;
}

std::vector<DoctorLine> checkLocal(const std::string& workRoot, int bridgePort) {
    std::vector<DoctorLine> lines;

    // The work root may not exist yet: measure the nearest folder that does.
    fs::path probe = workRoot;
    std::error_code ec;
    // Walks up to the nearest existing folder, stopping at an empty path or at a root that is its
    // own parent. For example, /srv/work/a with only /srv present measures /srv. The error_code
    // form keeps a permission error from throwing.
    while (!probe.empty() && !fs::is_directory(probe, ec) && probe != probe.parent_path())
        probe = probe.parent_path();
    struct statvfs vfs {};
    if (::statvfs(probe.c_str(), &vfs) != 0) {
        lines.push_back(failed(texts::doctorSpaceUnknown(workRoot, std::strerror(errno)), texts::kFixSpace));
    } else {
        // f_bavail counts the blocks available to unprivileged users, and multiplying by the
        // fragment size turns that into bytes.
        const unsigned long long free = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        lines.push_back(free >= kDoctorMinFreeBytes
                            ? pass(texts::doctorSpace(workRoot, humanBytes(free)))
                            : failed(texts::doctorSpaceLow(workRoot, humanBytes(free)), texts::kFixSpace));
    }

    // Binding is synchronous, so this private io_context is never run. The acceptor closes when
    // the function returns, so the port is held only for the check.
    asio::io_context io;
    tcp::acceptor acceptor(io);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                 static_cast<unsigned short>(bridgePort));
    boost::system::error_code bindError;
    acceptor.open(endpoint.protocol(), bindError);
    // Bind is skipped when open failed, and a busy port is only a note because the node then picks
    // another port.
    if (!bindError) acceptor.bind(endpoint, bindError);
    lines.push_back(bindError ? note(texts::doctorBridgePortBusy(bridgePort, bindError.message()))
                              : pass(texts::doctorBridgePortFree(bridgePort)));

    // The environment and platform name drive the PATH search for `node` below.
    const auto env = common::currentEnvironment();
    const auto platform = common::platformName();
    // A missing Chromium is a note, not a failure; the search uses the same inputs as the bots'
    // own lookup.
    const auto chromium = node_core::findChromium(botChromiumSearch(currentPathInputs()));
    lines.push_back(chromium ? pass(texts::doctorChromium(chromium->executablePath))
                             : note(std::string(texts::kDoctorNoChromium), texts::kFixChromium));
    const auto nodeRuntime = common::findOnPath("node", env, platform);
    lines.push_back(nodeRuntime ? pass(texts::doctorNodeRuntime(*nodeRuntime))
                                : note(std::string(texts::kDoctorNoNodeRuntime), texts::kFixNodeRuntime));
    return lines;
}

}  // namespace velkarin::node

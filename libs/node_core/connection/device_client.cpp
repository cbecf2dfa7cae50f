/*
 * Builds the hub from its options and drives one panel connection at a time. connect() makes a
 * Connection record and its socket, whose handlers reach back weakly into onOpen, onMessage and
 * onClose. An open resets the back-off and sends the hello every capability adds to; a close ends
 * all work and schedules the next connect() unless stopped or refused. Incoming text is parsed
 * here, and each type goes to the first capability serving it, else to call handling or the
 * unserved refusals. current_ is the one connection whose hello and reconnect decisions count.
 */
#include "device_client.hpp"

#include <algorithm>

#include "device_client_parts.hpp"
#include "device_client_texts.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/large_memory.hpp"
#include "velkarin/common/platform.hpp"
#include "velkarin/common/url.hpp"
#include "velkarin/protocol/messages.hpp"

namespace velkarin::node_core {

// Attempts 0 to 5 give 1000, 2000, 4000, 8000, 16000 and 32000 ms; from attempt 6 on the result is
// MAX_BACKOFF_MS, since 1000 << 6 = 64000 would pass it anyway.
int reconnectDelayMs(int attempt) {
    // Past 2^6 s the cap applies; stopping the shift there also keeps it from overflowing.
    return attempt >= 6 ? MAX_BACKOFF_MS : std::min(MAX_BACKOFF_MS, kFirstBackoffMs << attempt);
}

common::Result<std::string> deviceWsUrl(const std::string& panelUrl) {
    auto url = common::parseUrl(panelUrl);
    if (!url) return common::fail("panel adresi geçersiz: " + panelUrl);
    std::string out = (url->scheme == "http" ? "ws://" : "wss://") + url->host;
    if (!url->port.empty()) out += ":" + url->port;
    return out + "/api/devices/ws";
}

std::shared_ptr<DeviceClient> DeviceClient::create(asio::any_io_executor executor,
                                                   DeviceClientOptions options) {
    // The constructor is private, so make_shared cannot reach it; the raw pointer is owned at
    // once.
    auto client = std::shared_ptr<DeviceClient>(new DeviceClient(std::move(executor), std::move(options)));
    // Capabilities may outlive the client (their running work holds the hub): they reach it weakly.
    client->hub_->helloAgain =
        [weak = std::weak_ptr<DeviceClient>(client)](const std::shared_ptr<PanelLink>& link) {
            auto self = weak.lock();
            // Nothing is sent when the client is gone, has no runner, or `link` is not the current
            // connection, so a replaced connection never gets a second hello.
            if (!self || !self->options_.runner || !self->current_ || self->current_.get() != link.get())
                return;
            asio::co_spawn(self->executor_, self->sendHello(self->current_), asio::detached);
        };
    return client;
}

// Unset options are filled first (pause predicate, environment, worker pool) so every capability
// built below gets them; capabilities go in hello order: turns and verification, bots, terminal,
// the always-present mirror, keys, quota.
DeviceClient::DeviceClient(asio::any_io_executor executor, DeviceClientOptions options)
    : executor_(std::move(executor)),
      options_(std::move(options)),
      reconnectTimer_(executor_),
      hub_(std::make_shared<HubContext>()) {
    auto url = deviceWsUrl(options_.panelUrl);
    wsUrl_ = url ? *url : std::string();
    if (!options_.paused) options_.paused = [] { return false; };
    if (options_.env.empty()) options_.env = common::currentEnvironment();
    if (!options_.workers) options_.workers = std::make_shared<common::WorkerPool>();
    hub_->executor = executor_;
    hub_->paused = options_.paused;
    hub_->activity = [onActivity = options_.onActivity](const std::string& line) {
        if (onActivity) onActivity(line);
    };
    if (options_.runner) {
        turns_ = std::make_shared<TurnHost>(hub_, *options_.runner);
        capabilities_.push_back(turns_);
        // Verification recipes run where turns do.
        capabilities_.push_back(
            std::make_shared<VerifyHost>(hub_, VerifyHostOptions{options_.runner->workRoot, options_.env}));
    }
    if (options_.bots) {
        // A copy, so the runner's work root and the shared workers fill it without changing
        // options_.
        BotHostOptions bots = *options_.bots;
        if (bots.run.workRoot.empty() && options_.runner) bots.run.workRoot = options_.runner->workRoot;
        if (bots.run.env.empty()) bots.run.env = options_.env;
        bots.run.workers = options_.workers;
        bots_ = std::make_shared<BotHost>(hub_, std::move(bots));
        capabilities_.push_back(bots_);
    }
    if (options_.terminal) {
        TerminalOptions terminal = *options_.terminal;
        terminal.workers = options_.workers;
        if (!terminal.workRoot && options_.runner) terminal.workRoot = options_.runner->workRoot;
        if (terminal.home.empty()) terminal.home = options_.home;
        if (terminal.env.empty()) terminal.env = options_.env;
        terminal_ = std::make_shared<TerminalHost>(hub_, std::move(terminal));
        capabilities_.push_back(terminal_);
    }
    capabilities_.push_back(std::make_shared<WorkspaceMirror>(
        hub_, options_.workers, MirrorHost{options_.home, options_.env, common::platformName()}));
    if (options_.keys)
        capabilities_.push_back(std::make_shared<keys::KeyHost>(hub_, options_.workers, *options_.keys));
    if (options_.quota) capabilities_.push_back(std::make_shared<quota::QuotaHost>(hub_, *options_.quota));
}

DeviceClient::~DeviceClient() = default;

void DeviceClient::report(ConnectionState state) {
    if (options_.onState) options_.onState(state);
}

void DeviceClient::activity(const std::string& line) {
    hub_->activity(line);
}

// While a connection record exists, start() only clears the stopped mark, so a second call opens
// no second socket.
void DeviceClient::start() {
    stopped_ = false;
    if (!current_) connect();
}

void DeviceClient::connect() {
    report({.status = "connecting"});
    auto conn = std::make_shared<Connection>();
    current_ = conn;
    std::weak_ptr<DeviceClient> weak = weak_from_this();
    std::weak_ptr<Connection> weakConn = conn;
    WsConnection::Handlers handlers;
    handlers.onOpen = [weak, weakConn] {
        auto self = weak.lock();
        auto c = weakConn.lock();
        if (self && c) self->onOpen(c);
    };
    handlers.onMessage = [weak, weakConn](std::string_view text) {
        auto self = weak.lock();
        auto c = weakConn.lock();
        if (self && c) self->onMessage(c, text);
    };
    // A 401 on the upgrade only marks the record; onClose then reports unauthorized instead of
    // backing off.
    handlers.onUpgradeStatus = [weakConn](unsigned status) {
        if (auto c = weakConn.lock(); c && status == 401) c->unauthorized = true;
    };
    handlers.onDrain = [weakConn] {
        if (auto c = weakConn.lock()) c->wakeWriters();
    };
    // Handlers hold the record weakly (the socket they live in belongs to it). Until its close
    // arrives, the record is held by `current_`; after stop() nothing is left to do on close.
    handlers.onClose = [weak, weakConn](int code, std::string) {
        auto self = weak.lock();
        auto c = weakConn.lock();
        if (self && c) self->onClose(c, code);
    };
    conn->socket =
        options_.socket(wsUrl_, {{"authorization", "Bearer " + options_.token}}, std::move(handlers));
}

void DeviceClient::onOpen(const std::shared_ptr<Connection>& conn) {
    // A successful open resets the back-off, so the next loss waits 1 s again.
    attempt_ = 0;
    asio::co_spawn(executor_, sendHello(conn), asio::detached);
}

asio::awaitable<void> DeviceClient::sendHello(std::shared_ptr<Connection> conn) {
    // Keeps the client alive across the announce awaits, which may wait on program detection.
    auto self = shared_from_this();
    protocol::HelloInfo info{options_.hello.name, options_.hello.platform,
                             options_.hello.arch, options_.hello.version,
                             std::nullopt,        std::nullopt,
                             std::nullopt};
    for (const auto& capability : capabilities_) co_await capability->announce(info);
    if (current_ != conn) co_return;  // a newer connection says its own hello
    conn->send(protocol::makeHello(info));
    // Periodic reports start only after the hello has gone out on this connection.
    for (const auto& capability : capabilities_) capability->helloSent(conn, info);
}

void DeviceClient::onClose(const std::shared_ptr<Connection>& conn, int code) {
    // Only the current record is cleared, so a late close of a replaced connection leaves a newer
    // one in place.
    if (current_ == conn) current_.reset();
    // Aborting the lifetime cancels work bound to this connection; waking writers frees producers
    // parked in writable() so they see the close.
    conn->lifetime.abort();
    conn->wakeWriters();
    endAll(EndCause::ConnectionLost);
    if (stopped_) return;
    // Refusal at the upgrade or by close code 4001 leaves the client idle with no timer until
    // start() is called again.
    if (conn->unauthorized || code == kUnauthorizedCloseCode) {
        report({.status = "unauthorized"});
        return;
    }
    // The delay uses the count before this failure: the first loss after an open waits 1000 ms, a
    // failed retry then 2000 ms.
    const int delay = reconnectDelayMs(attempt_);
    ++attempt_;
    report({.status = "offline", .retryInMs = delay});
    reconnectTimer_.expires_after(std::chrono::milliseconds(delay));
    reconnectTimer_.async_wait([weak = weak_from_this()](const beast::error_code& ec) {
        auto self = weak.lock();
        // A cancelled wait from stop() carries an error, and a connection made meanwhile by
        // start() leaves current_ set; either way no second connect.
        if (!ec && self && !self->stopped_ && !self->current_) self->connect();
    });
}

void DeviceClient::endAll(EndCause cause) {
    for (const auto& capability : capabilities_) capability->endAll(cause);
}

// stopped_ is set first so any close arriving from here on ends work without scheduling a
// reconnect.
void DeviceClient::stop() {
    stopped_ = true;
    reconnectTimer_.cancel();
    endAll(EndCause::NodeStopping);
    if (current_) {
        // The record's lifetime is aborted and its writers woken right away, without waiting for
        // the socket's close to arrive.
        current_->socket->close(1000, std::string(texts::kCloseReason));
        current_->lifetime.abort();
        current_->wakeWriters();
        current_.reset();
    }
}

asio::awaitable<void> DeviceClient::shutdown() {
    auto self = shared_from_this();
    stop();  // nothing new starts once stopped, so what is running now is all there is to await
    // Capabilities settle one after another in capabilities_ order; `self` keeps the client alive
    // until the last completes.
    for (const auto& capability : capabilities_) co_await capability->settled();
}

// Enforcing first makes term_caps describe the state after disallowed shells are closed; with no
// connection only the enforcement runs.
void DeviceClient::terminalChanged() {
    if (!terminal_) return;
    terminal_->enforce();
    if (current_) current_->send(protocol::makeTermCaps(terminal_->allowed(), terminal_->pty()));
}

// The context is updated before levelChanged, so capabilities read the new level; the onState
// report carries the same values.
void DeviceClient::applyLevel(const json::object& message, std::string deviceId) {
    hub_->level = protocol::levelFromMessage(message);
    hub_->hardFloor = protocol::hardFloorFromMessage(message);
    report({.status = "online",
            .deviceId = std::move(deviceId),
            .level = hub_->level,
            .hardFloor = hub_->hardFloor});
    for (const auto& capability : capabilities_) capability->levelChanged();
}

void DeviceClient::onMessage(const std::shared_ptr<Connection>& conn, std::string_view text) {
    common::JsonRefusal why = common::JsonRefusal::Syntax;
    // A large message's strings (a batch of attachments) go to huge-page blocks.
    auto parsed = text.size() >= common::kLargeAllocationBytes ? common::parseLargeJson(text, &why)
                                                               : common::parseJson(text, &why);
    // Malformed text is dropped silently; only texts refused as too deep or too dense get an
    // answer.
    if (!parsed && why != common::JsonRefusal::Syntax) return refuseUnreadable(conn, text, why);
    if (!parsed || !parsed->is_object()) return;
    json::value message = std::move(parsed).value();
    const std::string type(protocol::messageType(message));
    const auto& obj = message.get_object();
    // idOf copies the member into its own string, so the id survives the message being moved into
    // handleCall.
    auto idOf = [&obj](std::string_view key) -> std::optional<std::string> {
        auto v = common::stringMember(obj, key);
        return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
    };

    if (type == "ping") return conn->send(protocol::makePong());
    // Invalid level messages are ignored and the current level stays.
    if (type == "welcome" || type == "config") {
        auto checked = protocol::validatePanelMessage(std::move(message));
        if (!checked) return;
        const auto& m = checked.value().get_object();
        // Only welcome carries deviceId; after a config onState reports an empty one.
        const auto deviceId =
            type == "welcome" ? std::string(common::stringMember(m, "deviceId").value_or("")) : "";
        return applyLevel(m, deviceId);
    }
    // The first capability that serves the type takes it, so order in capabilities_ decides
    // overlaps.
    for (const auto& capability : capabilities_) {
        if (capability->serves(type)) return capability->receive(conn, type, std::move(message));
    }
    // A call with no string id is dropped, as it could not be answered.
    if (type == "call") {
        if (auto id = idOf("id")) handleCall(conn, *id, std::move(message));
        return;
    }
    unserved(conn, type, std::move(message));
}

}  // namespace velkarin::node_core

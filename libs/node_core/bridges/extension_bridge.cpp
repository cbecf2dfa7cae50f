/*
 * Runs a loopback HTTP server that answers the bridge API and upgrades one authorized connection
 * to the WebSocket over which node calls reach the browser extension. startExtensionBridge
 * resolves the host, settles the token, registers the slots and binds the acceptor before spawning
 * acceptLoop, which starts one session coroutine per accepted socket. A session reads HTTP
 * requests until it sees an allowed upgrade, then hands its stream to extensionSession, which
 * makes the new ExtensionSocket the active extension_ and feeds its messages to
 * onExtensionMessage. call sends a request frame with a fresh id and waits on a PendingCall timer,
 * which onExtensionMessage or close cancels after filling in the outcome.
 */
#include "extension_bridge.hpp"

#include <deque>

#include "bridge_texts.hpp"
#include "velkarin/common/accept_loop.hpp"
#include "velkarin/common/random.hpp"
#include "velkarin/common/session_registration.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace {

// An idle keep-alive HTTP connection is closed after this long.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// Reading one request body or writing one answer may take this long.
constexpr auto kTransferTimeout = std::chrono::seconds(30);
// The WebSocket opening and closing handshakes may take this long.
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
// Largest message the extension may send (page snapshots of long pages are large).
constexpr size_t kMaxExtensionMessageBytes = 64u << 20;
// 24 random bytes, which randomHex gives as 48 hexadecimal digits.
constexpr size_t kTokenBytes = 24;

// Builds a frame such as {"type":"req","id":"…","method":"browser_read"}; params is left out
// entirely when absent rather than sent as null.
std::string requestText(const std::string& id, const std::string& method,
                        std::optional<json::object> params) {
    json::object request{{"type", "req"}, {"id", id}, {"method", method}};
    if (params) request["params"] = std::move(*params);
    return common::stringifyJson(request);
}

// IPv6 addresses are bracketed so the port suffix stays unambiguous: ::1 becomes [::1].
std::string hostForUrl(const asio::ip::address& address) {
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

}  // namespace

// One extension connection: frames are written one at a time from a queue; a close may be asked
// for at any time, also while the opening handshake is still under way.
class ExtensionBridge::ExtensionSocket : public std::enable_shared_from_this<ExtensionSocket> {
  public:
    explicit ExtensionSocket(beast::tcp_stream stream) : ws(std::move(stream)) {}

    // Frames sent before the handshake finishes or after a close was asked for are dropped. Only
    // one writeLoop runs at a time: a send during it only enqueues, and the running loop picks the
    // frame up.
    void send(std::string text) {
        if (!open || closing) return;
        queue_.push_back(std::move(text));
        if (writing_) return;
        writing_ = true;
        asio::co_spawn(ws.get_executor(), writeLoop(shared_from_this()), asio::detached);
    }

    //! Starts the closing handshake now, or once the opening handshake is done.
    void close(uint16_t code, std::string reason) {
        // Only the first close counts; its code and reason are the ones sent.
        if (closing) return;
        closing = true;
        closeReason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
        // Before the opening handshake completes, the close is deferred until opened() runs.
        if (open) startClose();
    }

    //! The opening handshake completed.
    void opened() {
        open = true;
        // A close asked for during the opening handshake is started here.
        if (closing) startClose();
    }

    websocket::stream<beast::tcp_stream> ws;
    bool open = false;
    bool closing = false;

  private:
    void startClose() {
        // The coroutine keeps the socket alive until the closing handshake ends; its error is
        // ignored.
        asio::co_spawn(
            ws.get_executor(),
            [self = shared_from_this()]() -> asio::awaitable<void> {
                co_await self->ws.async_close(self->closeReason_, asio::as_tuple(asio::use_awaitable));
            },
            asio::detached);
    }

    static asio::awaitable<void> writeLoop(std::shared_ptr<ExtensionSocket> self) {
        // A close request stops the loop between frames, leaving the rest of the queue unsent.
        while (!self->queue_.empty() && !self->closing) {
            const std::string text = std::move(self->queue_.front());
            self->queue_.pop_front();
            self->ws.text(true);
            auto [ec, n] =
                co_await self->ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
            // After a write error the remaining frames are discarded, so the loop ends instead of
            // writing to a failed stream.
            if (ec) self->queue_.clear();
        }
        // Cleared after the loop so the next send spawns a new writer.
        self->writing_ = false;
    }

    std::deque<std::string> queue_;
    bool writing_ = false;
    websocket::close_reason closeReason_;
};

// The timer is also the wake-up: a reply or close() fills outcome and cancels it, while expiry
// leaves outcome empty, which call reports as no answer.
struct ExtensionBridge::PendingCall {
    explicit PendingCall(asio::any_io_executor executor) : timer(executor) {}
    asio::steady_timer timer;
    std::optional<common::Result<json::value>> outcome;
};

ExtensionBridge::ExtensionBridge(asio::any_io_executor executor, ExtensionBridgeOptions options)
    : executor_(executor), options_(std::move(options)), acceptor_(executor) {}

ExtensionBridge::~ExtensionBridge() = default;

common::Result<std::shared_ptr<ExtensionBridge>> startExtensionBridge(asio::any_io_executor executor,
                                                                      ExtensionBridgeOptions options) {
    const std::string host = options.host;
    asio::ip::address address;
    // Only the three loopback spellings are accepted; localhost is bound as IPv4 loopback without
    // any name lookup.
    if (host == "127.0.0.1" || host == "localhost")
        address = asio::ip::address_v4::loopback();
    else if (host == "::1")
        address = asio::ip::address_v6::loopback();
    else
        return common::fail(bridge_texts::loopbackOnly(host));

    // Constructed with new because the constructor is private and only this friend function can
    // reach it.
    std::shared_ptr<ExtensionBridge> bridge(new ExtensionBridge(executor, std::move(options)));
    auto& o = bridge->options_;
    bridge->token_ = std::string(common::trimSpace(o.token));
    // A blank token is replaced by a random one, which callers read back through token().
    if (bridge->token_.empty()) bridge->token_ = common::randomHex(kTokenBytes);
    // Slots move into the registry; a repeated id replaces the earlier slot.
    for (auto& slot : o.slots) bridge->registry_.registerSlot(std::move(slot));
    o.slots.clear();

    boost::system::error_code ec;
    const tcp::endpoint endpoint(address, o.port);
    auto& acceptor = bridge->acceptor_;
    acceptor.open(endpoint.protocol(), ec);
    // Each step runs only if the previous ones succeeded, so ec carries the first failure's
    // message.
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    // Reading the bound port turns port 0 into the port the system chose.
    if (!ec) bridge->port_ = acceptor.local_endpoint(ec).port();
    if (ec) return common::fail(ec.message());

    const std::string hostPort = hostForUrl(address) + ":" + std::to_string(bridge->port_);
    bridge->url_ = "http://" + hostPort;
    bridge->wsUrl_ = "ws://" + hostPort + std::string(kExtensionSocketPath);
    // The coroutine receives the shared pointer so the bridge stays alive even if the caller drops
    // the result before the loop first runs.
    asio::co_spawn(executor, bridge->acceptLoop(bridge), asio::detached);
    return bridge;
}

std::vector<Cookie> ExtensionBridge::getIsolatedCookiesForSites(const std::vector<std::string>& sites) const {
    return jar_.cookiesForSites(sites);
}

bool ExtensionBridge::isExtensionConnected() const {
    // A connection whose close was asked for no longer counts, even while its closing handshake is
    // still running.
    return extension_ && extension_->open && !extension_->closing;
}

asio::awaitable<common::Result<json::value>> ExtensionBridge::browserRead() {
    return call(std::string("browser_read"), std::nullopt);
}

asio::awaitable<common::Result<json::value>> ExtensionBridge::browserAct(json::object params) {
    return call(std::string("browser_act"), std::move(params));
}

asio::awaitable<common::Result<json::value>> ExtensionBridge::call(std::string method,
                                                                   std::optional<json::object> params) {
    auto self = shared_from_this();  // the bridge outlives the call's wait
    if (closed_ || !isExtensionConnected()) co_return common::fail(std::string(bridge_texts::kNotConnected));
    // The id is what onExtensionMessage uses to find this call among several waiting at once.
    const std::string id = common::randomUuid();
    auto pending = std::make_shared<PendingCall>(executor_);
    // The whole wait for the reply is bounded by callTimeout.
    pending->timer.expires_after(options_.callTimeout);
    pending_.emplace(id, pending);
    extension_->send(requestText(id, method, std::move(params)));

    // Ends on expiry or when a reply or close() cancels the timer; the error code is ignored and
    // outcome tells the cases apart.
    co_await pending->timer.async_wait(asio::as_tuple(asio::use_awaitable));
    // On expiry the entry is still present and removed here; a reply or close() has already erased
    // it, and the pointer comparison leaves any other call's entry untouched.
    if (auto it = pending_.find(id); it != pending_.end() && it->second == pending) pending_.erase(it);
    if (pending->outcome) co_return std::move(*pending->outcome);
    // No outcome means the timer ran out, which is also how a call on a replaced connection ends.
    co_return common::fail(bridge_texts::noAnswer(method));
}

void ExtensionBridge::onExtensionMessage(const std::string& text) {
    auto parsed = common::parseJson(text);
    // Unparsable text and JSON that is not an object are ignored without closing the connection.
    if (!parsed || !parsed->is_object()) return;
    const auto& message = parsed->get_object();
    const auto type = common::stringMember(message, "type");
    // Pings are answered on the current connection and match no call.
    if (type == "ping") {
        if (extension_) extension_->send(R"({"type":"pong"})");
        return;
    }
    if (type != "res") return;
    const auto id = common::stringMember(message, "id");
    if (!id) return;
    const auto it = pending_.find(*id);
    // An answer for an unknown or already expired id is dropped.
    if (it == pending_.end()) return;
    auto pending = it->second;
    pending_.erase(it);
    // Only an explicit ok:false is a failure; a missing or empty error falls back to the generic
    // extension error text.
    if (common::boolMember(message, "ok") == false) {
        const auto error = common::stringMember(message, "error");
        pending->outcome =
            common::fail(std::string(error && !error->empty() ? *error : bridge_texts::kExtensionError));
    } else {
        const auto* data = message.if_contains("data");
        // A success without data resolves to JSON null.
        pending->outcome = data ? *data : json::value(nullptr);
    }
    // Cancelling wakes call, which then returns the outcome set above.
    pending->timer.cancel();
}

void ExtensionBridge::close() {
    if (closed_) return;
    closed_ = true;
    // pending_ is moved out first so the loop works on its own map; clear() then leaves pending_
    // certainly empty.
    auto waiting = std::move(pending_);
    pending_.clear();
    for (auto& [id, pending] : waiting) {
        pending->outcome = common::fail(std::string(bridge_texts::kBridgeClosed));
        pending->timer.cancel();
    }
    // going_away is close code 1001, the endpoint shutting down.
    if (extension_)
        extension_->close(static_cast<uint16_t>(websocket::close_code::going_away),
                          std::string(bridge_texts::kBridgeClosed));
    boost::system::error_code ec;
    acceptor_.close(ec);
    // Closing each registered session socket ends its pending read, so the session loops exit.
    for (auto& [number, stream] : sessions_) stream->socket().close(ec);
}

asio::awaitable<void> ExtensionBridge::acceptLoop([[maybe_unused]] std::shared_ptr<ExtensionBridge> self) {
    // acceptEach gets the closed flag and a callback that spawns one session coroutine per
    // accepted socket.
    std::function<bool()> closed = [this] { return closed_; };
    std::function<void(tcp::socket)> admit = [this](tcp::socket socket) {
        asio::co_spawn(executor_, session(std::move(socket)), asio::detached);
    };
    co_await common::acceptEach(acceptor_, std::move(closed), std::move(admit));
}

asio::awaitable<void> ExtensionBridge::session(tcp::socket socket) {
    auto self = shared_from_this();
    beast::tcp_stream stream(std::move(socket));
    // The registration keeps this stream listed in sessions_ for close() until it is released or
    // the session ends.
    common::SessionRegistration registration(sessions_, ++sessionNumbers_, stream);
    beast::flat_buffer buffer;
    auto write = [&stream](BridgeResponse response) -> asio::awaitable<bool> {
        stream.expires_after(kTransferTimeout);
        const bool keepAlive = response.keep_alive();
        auto [ec, n] = co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
        co_return !ec && keepAlive;
    };

    // One iteration serves one request on a keep-alive connection.
    while (!closed_) {
        http::request_parser<http::string_body> parser;
        // The body limit is applied once the token is checked: a large declared length must not
        // fail the header before an unauthorized request is told so.
        parser.body_limit(boost::none);
        // The idle limit covers the wait for the next request's header.
        stream.expires_after(kIdleTimeout);
        auto [ec, n] =
            co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (ec || closed_) break;  // the peer left, stayed idle, or sent something that is not HTTP
        const auto& header = parser.get();

        if (websocket::is_upgrade(header)) {
            // An upgrade with a body, a wrong token or an origin outside allowedOrigins gets a
            // fixed refusal and the connection ends.
            if (!parser.is_done() || !extensionUpgradeAllowed(header, token_, options_.allowedOrigins)) {
                stream.expires_after(kTransferTimeout);
                co_await asio::async_write(stream, asio::buffer(bridge_texts::kUnauthorizedUpgrade),
                                           asio::as_tuple(asio::use_awaitable));
                break;
            }
            // Released before the stream moves into the WebSocket session, which close() reaches
            // through extension_ instead.
            registration.release();
            co_await extensionSession(std::move(stream), parser.release());
            co_return;
        }

        // extensionConnected is taken now and refreshed after the body is read, since the
        // extension may connect or leave during the read.
        BridgeHttpState state{token_, options_.allowedOrigins, registry_, jar_, isExtensionConnected()};
        // Requests that can be answered from the header alone never have their body read.
        if (auto early = answerFromHeader(header, state)) {
            // With a body still unread the connection cannot carry another request.
            if (!parser.is_done()) early->keep_alive(false);
            if (!co_await write(std::move(*early))) break;
            continue;
        }
        // A declared length over the limit is refused before any body is read; the connection then
        // closes because the unread body would follow.
        if (parser.content_length().value_or(0) > kBridgeMaxBodyBytes) {
            co_await write(bodyTooLargeAnswer(header, state));
            break;
        }
        parser.body_limit(kBridgeMaxBodyBytes);
        // A client waiting for 100-continue would otherwise hold back its body until the read
        // timed out.
        if (beast::iequals(header[http::field::expect], "100-continue")) {
            http::response<http::empty_body> goOn{http::status::continue_, header.version()};
            auto [e, m] = co_await http::async_write(stream, goOn, asio::as_tuple(asio::use_awaitable));
            if (e) break;
        }
        stream.expires_after(kTransferTimeout);
        std::tie(ec, n) =
            co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        // A body without a declared length that grows past the limit fails here, after the length
        // check passed.
        if (ec == http::error::body_limit) {
            co_await write(bodyTooLargeAnswer(parser.get(), state));
            break;
        }
        if (ec || closed_) break;
        state.extensionConnected = isExtensionConnected();
        if (!co_await write(answerBridgeRequest(parser.get(), state))) break;
    }
    boost::system::error_code ignored;
    // Half-closes the send side so the peer sees end of stream after the last answer.
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> ExtensionBridge::extensionSession(beast::tcp_stream stream, BridgeRequest upgrade) {
    auto self = shared_from_this();
    // The HTTP time limit is removed; the WebSocket timeouts set next apply from here on.
    stream.expires_never();
    auto socket = std::make_shared<ExtensionSocket>(std::move(stream));
    // Handshake limit kHandshakeTimeout, no idle limit, and no keep-alive pings sent by the
    // server.
    websocket::stream_base::timeout timeouts{kHandshakeTimeout, websocket::stream_base::none(), false};
    socket->ws.set_option(timeouts);
    socket->ws.read_message_max(kMaxExtensionMessageBytes);

    // Only one extension connection is active: the newest one.
    if (extension_)
        extension_->close(static_cast<uint16_t>(websocket::close_code::normal),
                          std::string(bridge_texts::kReplacedConnection));
    // Set before the handshake, so a connection arriving during it replaces this one.
    extension_ = socket;

    auto [ec] = co_await socket->ws.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
    // closed_ is checked because close() may have run while the handshake was under way.
    if (!ec && !closed_) {
        socket->opened();
        beast::flat_buffer buffer;
        for (;;) {
            auto [readError, n] = co_await socket->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            if (readError) break;
            // Messages from a socket already replaced are read but ignored, so a late answer there
            // cannot resolve a call.
            if (extension_ == socket) onExtensionMessage(beast::buffers_to_string(buffer.data()));
            buffer.consume(buffer.size());
        }
    }
    // Marked closed so send stops queueing; extension_ is reset only if a newer connection has not
    // already taken its place.
    socket->open = false;
    if (extension_ == socket) extension_.reset();
}

namespace {
// The bridge is held by value in the frame: the executor that started the call may go away while
// it waits.
asio::awaitable<common::Result<json::value>> callThrough(std::shared_ptr<ExtensionBridge> bridge,
                                                         std::optional<json::object> actParams) {
    if (actParams) co_return co_await bridge->browserAct(std::move(*actParams));
    co_return co_await bridge->browserRead();
}
}  // namespace

void addBrowserExecutors(NativeExecutors& native, std::shared_ptr<ExtensionBridge> bridge) {
    // Both the AbortSignal and the browser_read parameters are ignored.
    native.browserRead = [bridge](json::object, common::AbortSignal) {
        return callThrough(bridge, std::nullopt);
    };
    native.browserAct = [bridge](json::object params, common::AbortSignal) {
        return callThrough(bridge, std::move(params));
    };
}

}  // namespace velkarin::node_core

#include "relay.hpp"

#include <deque>
#include <optional>

#include "protocol_check.hpp"
#include "relay_stream.hpp"
#include "relay_texts.hpp"
#include "velkarin/common/accept_loop.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/random.hpp"
#include "velkarin/common/session_registration.hpp"
#include "velkarin/common/url.hpp"

namespace velkarin::node_core {

namespace {

// Opening and closing handshakes, the browser connection's TCP connect and reading the bot's
// opening request may each take this long.
constexpr auto kRelayHandshakeTimeout = std::chrono::seconds(30);
// Bytes queued for one side beyond which the side feeding it stops reading until the writes catch
// up, so that a slow reader on one side does not grow the node's memory without bound.
constexpr size_t kRelayHighWater = 8u << 20;
constexpr size_t kRelayPathBytes = 16;
// Frames up to this size are gathered into one write while more than one waits, up to this many
// bytes per write; larger frames are written on their own, without a copy.
constexpr size_t kRelayBatchFrameBytes = 64u << 10;
constexpr size_t kRelayBatchBytes = 1u << 20;

constexpr std::string_view kRelayNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

using RelayStream = websocket::stream<RelayTcpStream>;

struct RelayFrame {
    beast::flat_buffer data;
    bool text = true;
};

std::string_view frameText(const beast::flat_buffer& data) {
    return {static_cast<const char*>(data.data().data()), data.size()};
}

beast::flat_buffer bufferOf(std::string_view text) {
    beast::flat_buffer data;
    auto space = data.prepare(text.size());
    asio::buffer_copy(space, asio::buffer(text));
    data.commit(text.size());
    return data;
}

void setRelayOptions(RelayStream& ws) {
    ws.set_option(
        websocket::stream_base::timeout{kRelayHandshakeTimeout, websocket::stream_base::none(), false});
    ws.read_message_max(kRelayMaxMessageBytes);
    ws.auto_fragment(false);
}

// How a side that ended is reported to the other: its peer's own close frame when it sent one.
websocket::close_reason passedOnClose(const RelayStream& ended) {
    websocket::close_reason reason = ended.reason();
    if (reason.code == websocket::close_code::none) return websocket::close_code::normal;
    return reason;
}

// One side of the relayed connection. Frames are written one at a time from a queue, which holds
// them until the side is open; a close is sent after the frames queued before it. While more than
// one small frame waits, they are gathered and leave in one write; a lone frame leaves at once.
class RelaySide : public std::enable_shared_from_this<RelaySide> {
  public:
    explicit RelaySide(RelayStream stream) : ws(std::move(stream)), room_(ws.get_executor()) {
        room_.expires_at(asio::steady_timer::time_point::max());
        setRelayOptions(ws);
    }

    //! Writing may start: the handshake completed.
    void opened() {
        open_ = true;
        startWriter();
    }

    void send(RelayFrame frame) {
        if (dead_ || closing_) return;
        queuedBytes_ += frame.data.size();
        queue_.push_back(std::move(frame));
        startWriter();
    }

    //! Waits while more than the high-water mark is queued for this side.
    asio::awaitable<void> roomToSend() {
        auto self = shared_from_this();
        while (queuedBytes_ > kRelayHighWater && !dead_)
            co_await room_.async_wait(asio::as_tuple(asio::use_awaitable));
    }

    //! Sends `reason` after what is queued; a side that never opened is terminated instead.
    void closeWith(websocket::close_reason reason, bool dropQueued = false) {
        if (dead_ || closing_) return;
        if (!open_) return terminate();
        closing_ = true;
        closeReason_ = std::move(reason);
        if (dropQueued) dropQueue();
        startWriter();
    }

    //! Cuts the connection at once, dropping whatever is queued.
    void terminate() {
        if (dead_) return;
        dead_ = true;
        dropQueue();
        beast::get_lowest_layer(ws).close();
    }

    bool dead() const { return dead_; }

    RelayStream ws;

  private:
    void dropQueue() {
        queue_.clear();
        queuedBytes_ = 0;
        room_.cancel();
    }

    void startWriter() {
        if (writing_ || !open_ || dead_ || (queue_.empty() && !closing_)) return;
        writing_ = true;
        asio::co_spawn(ws.get_executor(), writeLoop(shared_from_this()), asio::detached);
    }

    bool batchable() const {
        return queue_.size() > 1 && queue_.front().data.size() <= kRelayBatchFrameBytes;
    }

    // Writes the queue's first frame (into the gathered bytes when a batch is held).
    asio::awaitable<void> writeFront() {
        RelayFrame frame = std::move(queue_.front());
        queue_.pop_front();
        ws.text(frame.text);
        auto [ec, n] = co_await ws.async_write(frame.data.data(), asio::as_tuple(asio::use_awaitable));
        queuedBytes_ -= std::min(queuedBytes_, frame.data.size());
        if (queuedBytes_ <= kRelayHighWater) room_.cancel();
        if (ec) terminate();
    }

    // Lets the loop run the readers (for a message they already hold) until no more frames come:
    // the frames gathered leave in one write.
    asio::awaitable<void> gatherQueued() {
        for (size_t seen = 0; seen != queue_.size() && !dead_;) {
            seen = queue_.size();
            co_await asio::post(ws.get_executor(), asio::use_awaitable);
        }
    }

    static asio::awaitable<void> writeLoop(std::shared_ptr<RelaySide> self) {
        auto& layer = self->ws.next_layer();
        while (!self->queue_.empty() && !self->dead_) {
            co_await self->gatherQueued();
            if (!self->batchable()) {
                co_await self->writeFront();
                continue;
            }
            layer.hold();
            do {
                co_await self->writeFront();
            } while (!self->queue_.empty() && !self->dead_ &&
                     self->queue_.front().data.size() <= kRelayBatchFrameBytes &&
                     layer.heldBytes() < kRelayBatchBytes);
            if (co_await layer.flush()) self->terminate();
        }
        if (self->closing_ && !self->dead_) {
            auto [ec] =
                co_await self->ws.async_close(self->closeReason_, asio::as_tuple(asio::use_awaitable));
            if (ec) self->terminate();
        }
        self->writing_ = false;
    }

    asio::steady_timer room_;  //!< never expires; cancelled to wake the senders waiting for room
    std::deque<RelayFrame> queue_;
    size_t queuedBytes_ = 0;
    bool open_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool dead_ = false;
    websocket::close_reason closeReason_;
};

// The id of a message that a refusal is answered to: a number or a text.
std::optional<json::value> replyId(const common::Result<json::value>& parsed) {
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json::value* id = parsed->get_object().if_contains("id");
    if (!id || !(id->is_number() || id->is_string())) return std::nullopt;
    return *id;
}

class RelayServer : public ProtocolRelay, public std::enable_shared_from_this<RelayServer> {
  public:
    RelayServer(asio::any_io_executor executor, ProtocolRelayOptions options, common::ParsedUrl target)
        : executor_(executor),
          options_(std::move(options)),
          target_(std::move(target)),
          acceptor_(executor) {}

    common::Status listen() {
        boost::system::error_code ec;
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        const auto bound = ec ? tcp::endpoint() : acceptor_.local_endpoint(ec);
        if (ec) return common::fail(ec.message());
        path_ = "/" + common::randomHex(kRelayPathBytes);
        endpoint_ = "ws://127.0.0.1:" + std::to_string(bound.port()) + path_;
        asio::co_spawn(executor_, acceptLoop(shared_from_this()), asio::detached);
        return common::Ok{};
    }

    const std::string& endpoint() const override { return endpoint_; }

    void close() override {
        if (closed_) return;
        closed_ = true;
        boost::system::error_code ec;
        acceptor_.close(ec);
        for (auto& [number, stream] : pending_) stream->socket().close(ec);
        if (bot_) bot_->terminate();
        if (browser_) browser_->terminate();
    }

  private:
    void blocked(std::string text) {
        if (options_.onBlocked) options_.onBlocked(std::move(text));
    }

    // Holds the server from its spawning on: it may be dropped before the loop first runs.
    asio::awaitable<void> acceptLoop([[maybe_unused]] std::shared_ptr<RelayServer> self) {
        std::function<bool()> closed = [this] { return closed_; };
        std::function<void(tcp::socket)> admitOne = [this](tcp::socket socket) {
            asio::co_spawn(executor_, admit(std::move(socket)), asio::detached);
        };
        co_await common::acceptEach(acceptor_, std::move(closed), std::move(admitOne));
    }

    // Reads the opening request; only an upgrade at the relay's path gets further.
    asio::awaitable<void> admit(tcp::socket socket) {
        auto self = shared_from_this();
        boost::system::error_code noDelayError;  // small calls must not wait for the peer's acknowledgement
        socket.set_option(tcp::no_delay(true), noDelayError);
        beast::tcp_stream stream(std::move(socket));
        common::SessionRegistration registration(pending_, ++sessionNumbers_, stream);
        beast::flat_buffer buffer;
        http::request_parser<http::empty_body> parser;
        stream.expires_after(kRelayHandshakeTimeout);
        auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (ec || closed_) co_return;
        if (!websocket::is_upgrade(parser.get()) || parser.get().target() != path_) {
            co_await asio::async_write(stream, asio::buffer(kRelayNotFound),
                                       asio::as_tuple(asio::use_awaitable));
            boost::system::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        stream.expires_never();
        registration.release();
        if (served_) {
            co_await turnAway(RelayStream(std::move(stream)), parser.release());
        } else {
            served_ = true;
            co_await serve(RelayStream(std::move(stream)), parser.release());
        }
    }

    asio::awaitable<void> turnAway(RelayStream ws, http::request<http::empty_body> upgrade) {
        auto self = shared_from_this();
        common::SessionRegistration registration(pending_, ++sessionNumbers_, beast::get_lowest_layer(ws));
        setRelayOptions(ws);
        auto [ec] = co_await ws.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
        if (ec || closed_) co_return;
        const websocket::close_reason reason(websocket::close_code::policy_error,
                                             std::string(relay_texts::kSingleConnection));
        co_await ws.async_close(reason, asio::as_tuple(asio::use_awaitable));
    }

    asio::awaitable<void> serve(RelayStream ws, http::request<http::empty_body> upgrade) {
        auto self = shared_from_this();
        bot_ = std::make_shared<RelaySide>(std::move(ws));
        browser_ = std::make_shared<RelaySide>(RelayStream(executor_));
        auto [ec] = co_await bot_->ws.async_accept(upgrade, asio::as_tuple(asio::use_awaitable));
        if (ec || closed_) {
            bot_->terminate();
            browser_->terminate();
            co_return;
        }
        bot_->opened();
        asio::co_spawn(executor_, relayBrowser(relayedUpgradeHeaders(upgrade)), asio::detached);

        auto bot = bot_;
        auto browser = browser_;
        for (;;) {
            RelayFrame frame;
            auto [readError, n] =
                co_await bot->ws.async_read(frame.data, asio::as_tuple(asio::use_awaitable));
            if (readError) break;
            // Once tripped, the bot's messages are read (to finish the closing handshake) and dropped.
            if (tripped_) continue;
            frame.text = bot->ws.got_text();
            const auto parsed = common::parseJson(frameText(frame.data));
            auto refusal = parsed ? checkProtocolMessage(*parsed) : std::string(relay_texts::kMalformed);
            if (!refusal) {
                browser->send(std::move(frame));
                co_await browser->roomToSend();
                continue;
            }
            if (auto id = replyId(parsed)) bot->send(RelayFrame{bufferOf(refusalReply(*id, *refusal)), true});
            blocked(std::move(*refusal));
            co_await bot->roomToSend();
        }
        if (!tripped_) browser->closeWith(passedOnClose(bot->ws));
        bot->terminate();
    }

    // Opens the browser connection, then passes the browser's messages to the bot.
    asio::awaitable<void> relayBrowser(std::vector<std::pair<std::string, std::string>> headers) {
        auto self = shared_from_this();
        auto bot = bot_;
        auto browser = browser_;
        if (!co_await openBrowser(*browser, std::move(headers)) || browser->dead()) {
            browser->terminate();
            bot->closeWith(websocket::close_code::internal_error);
            co_return;
        }
        browser->opened();
        for (;;) {
            RelayFrame frame;
            auto [ec, n] = co_await browser->ws.async_read(frame.data, asio::as_tuple(asio::use_awaitable));
            if (ec || tripped_) break;
            if (auto scheme = checkServerMessage(frameText(frame.data))) {
                trip(*scheme);
                co_return;
            }
            frame.text = browser->ws.got_text();
            bot->send(std::move(frame));
            co_await bot->roomToSend();
        }
        if (!tripped_) bot->closeWith(passedOnClose(browser->ws));
        browser->terminate();
    }

    asio::awaitable<bool> openBrowser(RelaySide& browser,
                                      std::vector<std::pair<std::string, std::string>> headers) {
        tcp::resolver resolver(executor_);
        auto [resolveError, results] = co_await resolver.async_resolve(
            target_.bareHost(), target_.effectivePort(), asio::as_tuple(asio::use_awaitable));
        if (resolveError || browser.dead()) co_return false;
        auto& tcpLayer = beast::get_lowest_layer(browser.ws);
        tcpLayer.expires_after(kRelayHandshakeTimeout);
        auto [connectError, connected] =
            co_await tcpLayer.async_connect(results, asio::as_tuple(asio::use_awaitable));
        if (connectError || browser.dead()) co_return false;
        tcpLayer.expires_never();
        boost::system::error_code noDelayError;
        tcpLayer.socket().set_option(tcp::no_delay(true), noDelayError);
        browser.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
            for (const auto& [name, value] : headers) {
                if (beast::iequals(name, "user-agent"))
                    request.set(http::field::user_agent, value);
                else
                    request.insert(name, value);
            }
        }));
        const std::string host = target_.host + ":" + target_.effectivePort();
        auto [handshakeError] =
            co_await browser.ws.async_handshake(host, target_.target, asio::as_tuple(asio::use_awaitable));
        co_return !handshakeError;
    }

    // A frame reached a local or internal page: the bot loses its browser.
    void trip(const std::string& scheme) {
        tripped_ = true;
        blocked(relay_texts::forbiddenNavigation(scheme));
        browser_->terminate();
        bot_->closeWith(websocket::close_reason(websocket::close_code::policy_error,
                                                std::string(relay_texts::kSandboxTripped)),
                        /*dropQueued=*/true);
    }

    asio::any_io_executor executor_;
    ProtocolRelayOptions options_;
    common::ParsedUrl target_;
    tcp::acceptor acceptor_;
    std::string path_;
    std::string endpoint_;
    common::SessionMap pending_;  //!< connections not (or no longer) part of the served one
    uint64_t sessionNumbers_ = 0;
    std::shared_ptr<RelaySide> bot_;
    std::shared_ptr<RelaySide> browser_;
    bool served_ = false;
    bool tripped_ = false;
    bool closed_ = false;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> relayedUpgradeHeaders(const http::fields& request) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (const auto& field : request) {
        const std::string_view name = field.name_string();
        const bool playwright = name.size() > 13 && beast::iequals(name.substr(0, 13), "x-playwright-") &&
                                !beast::iequals(name, "x-playwright-proxy");
        if (playwright || beast::iequals(name, "user-agent"))
            headers.emplace_back(std::string(name), std::string(field.value()));
    }
    return headers;
}

common::Result<std::shared_ptr<ProtocolRelay>> startProtocolRelay(asio::any_io_executor executor,
                                                                  ProtocolRelayOptions options) {
    auto target = common::parseUrl(options.target);
    if (!target || target->scheme != "ws") return common::fail(relay_texts::badTarget(options.target));
    auto relay = std::make_shared<RelayServer>(executor, std::move(options), std::move(*target));
    if (auto listening = relay->listen(); !listening) return common::fail(listening.message());
    return std::shared_ptr<ProtocolRelay>(relay);
}

}  // namespace velkarin::node_core

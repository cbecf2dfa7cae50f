/*
 * Opens client WebSockets over plain TCP or TLS with Beast and drives each one from coroutines on
 * one executor. openWebSocket parses the URL and builds a BeastWs whose run coroutine resolves,
 * connects and does the TLS and upgrade handshakes under a watchdog timer, then reads messages
 * until the stream ends. Outgoing text waits in a queue drained by one writer coroutine at a time,
 * which sends the close frame after the queued text. The state moves from Opening through Open and
 * Closing to Closed, and finish reports the close once and drops the handlers; a URL that is not
 * ws or wss yields a FailedWs with a posted abnormal close.
 */
#include "ws_connection.hpp"

#include <deque>

#include "message_buffer.hpp"
#include "upgrade_head_gate.hpp"
#include "velkarin/common/url.hpp"

namespace velkarin::node_core {

namespace {

//! Size of the buffer outgoing frames are masked in, in bytes (Beast's default is 4 KiB).
constexpr size_t kMaskBufferBytes = 256 * 1024;
//! Room past the largest message in the reading buffer (a frame's first read asks for more than
//! the message may hold).
constexpr size_t kFrameSlackBytes = 64 * 1024;

// TLS setup shared by every wss connection: system CA store, optional extra CA, peer verified.
std::shared_ptr<ssl::context> clientTlsContext(const std::optional<std::string>& extraCa) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_default_verify_paths();
    if (extraCa) {
        beast::error_code ec;
        // A failed load of the extra CA file is ignored, which leaves only the system store for
        // verification.
        ctx->load_verify_file(*extraCa, ec);
    }
    ctx->set_verify_mode(ssl::verify_peer);
    return ctx;
}

template <typename NextLayer>
class BeastWs final : public WsConnection, public std::enable_shared_from_this<BeastWs<NextLayer>> {
  public:
    template <typename... Args>
    BeastWs(asio::any_io_executor ex, common::ParsedUrl url, common::HttpHeaders headers, Handlers handlers,
            WsOpenOptions options, std::shared_ptr<ssl::context> tls, Args&&... streamArgs)
        : ws_(std::forward<Args>(streamArgs)...),
          resolver_(ex),
          watchdog_(ex),
          url_(std::move(url)),
          headers_(std::move(headers)),
          handlers_(std::move(handlers)),
          options_(std::move(options)),
          tls_(std::move(tls)) {}

    // run receives a shared pointer to this object, so the connection lives at least until run
    // ends.
    void start() { asio::co_spawn(resolver_.get_executor(), run(this->shared_from_this()), asio::detached); }

    void send(std::string text) override {
        // Text sent before the upgrade completes, or after a close, is dropped rather than queued.
        if (state_ != State::Open) return;
        queuedBytes_ += text.size();
        queue_.push_back(std::move(text));
        startWriter();
    }

    void close(int code, std::string reason) override {
        if (state_ == State::Closing || state_ == State::Closed) return;
        closeCode_ = code;
        closeReason_ = std::move(reason);
        // While opening there is nothing to flush, so cancelling the resolver and closing the
        // socket makes the pending step of run fail; run then sees the state and finishes with the
        // abnormal code, because closeCode_ is read only after the read loop.
        if (state_ == State::Opening) {
            state_ = State::Closing;
            abortSocket();
            return;
        }
        state_ = State::Closing;
        startWriter();  // the close frame goes out after what is already queued
    }

    bool isOpen() const override { return state_ == State::Open; }
    size_t bufferedAmount() const override { return queuedBytes_; }
    void notifyWhenDrained(size_t lowWater) override {
        drainLowWater_ = lowWater;
        drainWanted_ = true;
        // Events never run inside a call of the connection's own methods.
        asio::post(resolver_.get_executor(), [self = this->shared_from_this()] { self->checkDrain(); });
    }

  private:
    enum class State { Opening, Open, Closing, Closed };
    using Self = std::shared_ptr<BeastWs>;

    void abortSocket() {
        resolver_.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }

    void checkDrain() {
        // onDrain fires once per request because the flag is cleared before the call; the writer
        // calls this after each sent message, so a waiting caller wakes as soon as the queue falls
        // to the low-water mark.
        if (drainWanted_ && queuedBytes_ <= drainLowWater_ && handlers_.onDrain) {
            drainWanted_ = false;
            handlers_.onDrain();
        }
    }

    asio::awaitable<bool> secureHandshake() {
        if constexpr (std::is_same_v<NextLayer, beast::tcp_stream>) {
            co_return true;
        } else {
            const std::string name = url_.bareHost();
            beast::error_code addrEc;
            asio::ip::make_address(name, addrEc);
            auto& tls = ws_.next_layer().next_layer();
            // SNI is set only for names, not IP literals, while the certificate is checked against
            // the host in both cases.
            if (addrEc) SSL_set_tlsext_host_name(tls.native_handle(), name.c_str());
            tls.set_verify_callback(ssl::host_name_verification(name));
            auto [ec] =
                co_await tls.async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
            co_return !ec;
        }
    }

    asio::awaitable<void> run(Self self) {
        watchdog_.expires_after(options_.handshakeTimeout);
        watchdog_.async_wait([weak = std::weak_ptr<BeastWs>(self)](const beast::error_code& ec) {
            // The timer holds a weak pointer, so it does not keep the connection alive; it aborts
            // only a connection that is still opening, which makes the pending resolve, connect or
            // handshake fail.
            if (auto s = weak.lock(); s && !ec && s->state_ == State::Opening) s->abortSocket();
        });

        auto [rec, endpoints] = co_await resolver_.async_resolve(url_.bareHost(), url_.effectivePort(),
                                                                 asio::as_tuple(asio::use_awaitable));
        // Each await is followed by a state check, because close() may have run in the meantime.
        if (rec || state_ != State::Opening) co_return finish(kCloseAbnormal, "");
        auto [cec, ep] = co_await beast::get_lowest_layer(ws_).async_connect(
            endpoints, asio::as_tuple(asio::use_awaitable));
        (void)ep;
        if (cec || state_ != State::Opening) co_return finish(kCloseAbnormal, "");
        // Keystroke echoes and answers are small frames: none waits for the peer to acknowledge
        // an earlier one (Nagle's algorithm).
        beast::error_code delayEc;
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), delayEc);
        if (!co_await secureHandshake() || state_ != State::Opening) co_return finish(kCloseAbnormal, "");

        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = options_.handshakeTimeout;  // also bounds the closing handshake
        timeouts.idle_timeout = options_.idleTimeout;
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        ws_.set_option(websocket::stream_base::decorator([headers = headers_](websocket::request_type& req) {
            req.set(http::field::user_agent, "velkarin-node");
            for (const auto& [k, v] : headers) req.set(k, v);
        }));
        // A message over maxMessageBytes fails the read, which ends the loop below.
        ws_.read_message_max(options_.maxMessageBytes);
        ws_.auto_fragment(false);
        // Client frames are masked through this buffer: a small one means many small writes.
        ws_.write_buffer_bytes(kMaskBufferBytes);

        // The Host value carries the port only when the URL gave one.
        const std::string host = url_.port.empty() ? url_.host : url_.host + ":" + url_.port;
        auto [hec] = co_await ws_.async_handshake(host, url_.target, asio::as_tuple(asio::use_awaitable));
        if (hec) {
            // The gate under the stream knows the upgrade status even though the handshake failed;
            // 0 means no complete head was seen, and 101 means the failure came after switching.
            const unsigned status = ws_.next_layer().status();
            if (status != 0 && status != 101 && state_ == State::Opening && handlers_.onUpgradeStatus)
                handlers_.onUpgradeStatus(status);
            co_return finish(kCloseAbnormal, "");
        }
        watchdog_.cancel();
        if (state_ != State::Opening) co_return finish(kCloseAbnormal, "");
        state_ = State::Open;
        if (handlers_.onOpen) handlers_.onOpen();

        // One buffer for every message, handed on as a view: a 70 MB frame is neither copied
        // again nor zero-filled while it grows. Room kept after a large message is given back.
        MessageBuffer buffer(options_.maxMessageBytes + kFrameSlackBytes, kKeptReadBufferBytes);
        // Each message is passed to onMessage as a view into the buffer, and the buffer is settled
        // after the handler returns, so the view is valid only during that call.
        for (;;) {
            auto [ec, n] = co_await ws_.async_read(buffer, asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (ec) break;
            if (state_ != State::Open && state_ != State::Closing) break;
            const auto data = std::as_const(buffer).data();
            if (handlers_.onMessage)
                handlers_.onMessage(std::string_view(static_cast<const char*>(data.data()), data.size()));
            buffer.settle();
        }
        // A close that this side asked for reports its own code and reason, even if the peer
        // answered with another.
        if (closeCode_) co_return finish(*closeCode_, closeReason_);
        const auto& reason = ws_.reason();
        // Otherwise the peer's close frame is reported, with kCloseNoStatus when the stream is
        // still open but no code came; a lost connection without a close frame counts as abnormal.
        if (ws_.is_open() || reason.code != websocket::close_code::none)
            co_return finish(reason.code == websocket::close_code::none ? kCloseNoStatus : reason.code,
                             std::string(reason.reason.data(), reason.reason.size()));
        co_return finish(kCloseAbnormal, "");
    }

    void startWriter() {
        // At most one writer coroutine runs at a time; send and close calls made while it runs
        // only add to what it will handle.
        if (writing_) return;
        writing_ = true;
        asio::co_spawn(resolver_.get_executor(), writer(this->shared_from_this()), asio::detached);
    }

    // `self` keeps the connection alive until the writer ends.
    asio::awaitable<void> writer([[maybe_unused]] Self self) {
        while (!queue_.empty() && (state_ == State::Open || state_ == State::Closing)) {
            ws_.text(true);
            auto [ec, n] =
                co_await ws_.async_write(asio::buffer(queue_.front()), asio::as_tuple(asio::use_awaitable));
            (void)n;
            // A failed write aborts the socket, which ends the read loop in run and so leads to
            // finish.
            if (ec) {
                abortSocket();
                break;
            }
            // queuedBytes_ is lowered only after the write completes, so bufferedAmount includes
            // the message in flight.
            queuedBytes_ -= queue_.front().size();
            queue_.pop_front();
            checkDrain();
        }
        // The close frame is sent once, after the queue has drained; any send that arrives during
        // Closing is dropped by send.
        if (state_ == State::Closing && closeCode_ && !closeSent_) {
            closeSent_ = true;
            websocket::close_reason cr;
            cr.code = static_cast<std::uint16_t>(*closeCode_);
            cr.reason =
                closeReason_.substr(0, cr.reason.max_size());  // a close frame holds 123 bytes of text
            auto [ec] = co_await ws_.async_close(cr, asio::as_tuple(asio::use_awaitable));
            if (ec) abortSocket();
        }
        writing_ = false;
    }

    // Every path out of run ends here; the Closed check means onClose runs at most once even if
    // finish is called again.
    void finish(int code, std::string reason) {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        watchdog_.cancel();
        abortSocket();
        queue_.clear();
        queuedBytes_ = 0;
        if (handlers_.onClose) handlers_.onClose(code, std::move(reason));
        handlers_ = {};  // breaks cycles through the owner's closures
    }

    websocket::stream<UpgradeHeadGate<NextLayer>> ws_;
    tcp::resolver resolver_;
    asio::steady_timer watchdog_;
    common::ParsedUrl url_;
    common::HttpHeaders headers_;
    Handlers handlers_;
    WsOpenOptions options_;
    std::shared_ptr<ssl::context> tls_;  //!< outlives the stream that refers to it
    State state_ = State::Opening;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    bool writing_ = false;
    std::optional<int> closeCode_;
    std::string closeReason_;
    bool closeSent_ = false;
    bool drainWanted_ = false;
    size_t drainLowWater_ = 0;
};

// A connection that could not even start (a bad address): it reports its close on the loop.
class FailedWs final : public WsConnection {
  public:
    void send(std::string) override {}
    void close(int, std::string) override {}
    bool isOpen() const override { return false; }
    size_t bufferedAmount() const override { return 0; }
    void notifyWhenDrained(size_t) override {}
};

}  // namespace

std::shared_ptr<WsConnection> openWebSocket(asio::any_io_executor executor, const std::string& url,
                                            const common::HttpHeaders& headers,
                                            WsConnection::Handlers handlers, WsOpenOptions options) {
    auto parsed = common::parseUrl(url);
    if (!parsed || (parsed->scheme != "ws" && parsed->scheme != "wss")) {
        // onClose is posted rather than called, so it never runs inside openWebSocket, just as
        // with a real connection.
        asio::post(executor, [onClose = std::move(handlers.onClose)] {
            if (onClose) onClose(kCloseAbnormal, "");
        });
        return std::make_shared<FailedWs>();
    }
    if (parsed->secure()) {
        auto tls = clientTlsContext(options.extraCaFile);
        // The trailing executor and *tls are forwarded to the stream constructor; tls is also kept
        // in the object so the context outlives the stream.
        auto c = std::make_shared<BeastWs<beast::ssl_stream<beast::tcp_stream>>>(
            executor, *parsed, headers, std::move(handlers), options, tls, executor, *tls);
        c->start();
        return c;
    }
    auto c = std::make_shared<BeastWs<beast::tcp_stream>>(executor, *parsed, headers, std::move(handlers),
                                                          options, nullptr, executor);
    c->start();
    return c;
}

SocketFactory webSocketFactory(asio::any_io_executor executor, WsOpenOptions options) {
    // Each call opens a new connection with the same executor and options; only the URL, headers
    // and handlers vary.
    return [executor, options](const std::string& url, const common::HttpHeaders& headers,
                               WsConnection::Handlers handlers) {
        return openWebSocket(executor, url, headers, std::move(handlers), options);
    };
}

}  // namespace velkarin::node_core

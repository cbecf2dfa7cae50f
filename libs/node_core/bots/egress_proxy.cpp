#include "egress_proxy.hpp"

#include <fcntl.h>

#include <array>
#include <chrono>
#include <limits>
#include <optional>

#include "velkarin/common/accept_loop.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/common/unique_fd.hpp"
#include "velkarin/common/url.hpp"
#include "velkarin/common/utf8.hpp"
#include "velkarin/protocol/sites.hpp"

namespace velkarin::node_core {

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr auto kAwaitTuple = asio::as_tuple(asio::use_awaitable);

// Answers, as the browser and the bot's log see them.
constexpr std::string_view kSiteRefused = "bot: izinsiz site";
constexpr std::string_view kAddressRefused = "bot: izinsiz adres";
constexpr std::string_view kTunnelForbidden = "HTTP/1.1 403 Forbidden\r\n\r\n";
constexpr std::string_view kTunnelEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
constexpr std::string_view kTunnelBadGateway = "HTTP/1.1 502 Bad Gateway\r\n\r\n";
constexpr std::string_view kPlainBadGateway =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A client connection waiting this long for its next request is closed.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// An upstream that does not accept the connection within this long counts as unreachable.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
// Bytes moved per read and write in each direction; one buffer per direction for a connection's
// life, so streaming allocates nothing per chunk.
constexpr size_t kRelayChunkBytes = 256 * 1024;
// Room kept in a connection's read buffers while a body streams (Beast reads at most 64 KiB at a
// time, and at most the buffer's free capacity).
constexpr size_t kReadAheadBytes = 64 * 1024;
// Bytes a tunnel's kernel pipe holds in each direction.
constexpr size_t kSplicePipeBytes = 1024 * 1024;
// Largest request or response header accepted.
constexpr uint32_t kMaxHeaderBytes = 64 * 1024;
// Longest refused target quoted to onBlocked (in code points).
constexpr size_t kMaxQuotedTarget = 200;

std::string plainRefusal(std::string_view body) {
    std::string reply =
        "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";
    reply += std::to_string(body.size());
    reply += "\r\nConnection: close\r\n\r\n";
    reply += body;
    return reply;
}

struct TunnelTarget {
    std::string host;  //!< lower-case; IPv6 literals in brackets
    uint32_t port = 0;
};

// "host:port" or "[v6]:port" with a port of 1 to 5 digits.
std::optional<TunnelTarget> parseTunnelTarget(std::string_view target) {
    TunnelTarget parsed;
    std::string_view port;
    if (target.starts_with('[')) {
        const size_t close = target.find(']');
        if (close == std::string_view::npos || target.substr(close + 1, 1) != ":") return std::nullopt;
        parsed.host = common::lowerAscii(target.substr(0, close + 1));
        port = target.substr(close + 2);
    } else {
        const size_t colon = target.find(':');
        if (colon == std::string_view::npos || target.find(':', colon + 1) != std::string_view::npos)
            return std::nullopt;
        parsed.host = common::lowerAscii(target.substr(0, colon));
        port = target.substr(colon + 1);
    }
    if (parsed.host.empty() || port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        parsed.port = parsed.port * 10 + static_cast<uint32_t>(c - '0');
    }
    return parsed;
}

bool hostUnder(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

enum class StreamEnd {
    Eof,     //!< `from` ended
    Limit,   //!< the requested number of bytes moved
    Failed,  //!< either side failed
};

// Copies up to `limit` bytes from `from` to `to` through `chunk`.
asio::awaitable<StreamEnd> copyStream(tcp::socket& from, tcp::socket& to, uint64_t limit,
                                      std::vector<char>& chunk) {
    for (uint64_t moved = 0; moved < limit;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), limit - moved));
        auto [readError, read] = co_await from.async_read_some(asio::buffer(chunk.data(), want), kAwaitTuple);
        if (read > 0) {
            auto [writeError, written] =
                co_await asio::async_write(to, asio::buffer(chunk.data(), read), kAwaitTuple);
            if (writeError) co_return StreamEnd::Failed;
            moved += read;
        }
        if (readError == asio::error::eof) co_return StreamEnd::Eof;
        if (readError) co_return StreamEnd::Failed;
    }
    co_return StreamEnd::Limit;
}

#ifdef __linux__
// Moves up to `limit` bytes from `from` to `to` through a kernel pipe (splice), so that the bytes
// never pass through this process: a proxied download costs little more than a direct one.
// Nothing when no pipe can be made (the caller copies instead).
asio::awaitable<std::optional<StreamEnd>> spliceStream(tcp::socket& from, tcp::socket& to, uint64_t limit) {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) co_return std::nullopt;
    const common::UniqueFd pipeOut(fds[0]), pipeIn(fds[1]);
    // A larger pipe moves more per call; the system may refuse, then the default size serves.
    (void)fcntl(pipeIn.fd, F_SETPIPE_SZ, static_cast<int>(kSplicePipeBytes));
    const int capacity = fcntl(pipeIn.fd, F_GETPIPE_SZ);
    if (capacity <= 0) co_return std::nullopt;
    boost::system::error_code ec;
    from.native_non_blocking(true, ec);
    if (!ec) to.native_non_blocking(true, ec);
    if (ec) co_return StreamEnd::Failed;

    constexpr unsigned kFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
    size_t inPipe = 0;
    uint64_t moved = 0;
    bool ended = false;
    int busy = 0;
    for (;;) {
        bool progressed = false;
        const uint64_t wanted =
            std::min<uint64_t>(limit - moved - inPipe, static_cast<size_t>(capacity) - inPipe);
        if (!ended && wanted > 0) {
            const ssize_t n = splice(from.native_handle(), nullptr, pipeIn.fd, nullptr, wanted, kFlags);
            if (n > 0) {
                inPipe += static_cast<size_t>(n);
                progressed = true;
            } else if (n == 0) {
                ended = true;
            } else if (errno != EAGAIN) {
                co_return StreamEnd::Failed;
            }
        }
        if (inPipe > 0) {
            const ssize_t n = splice(pipeOut.fd, nullptr, to.native_handle(), nullptr, inPipe, kFlags);
            if (n > 0) {
                inPipe -= static_cast<size_t>(n);
                moved += static_cast<uint64_t>(n);
                progressed = true;
            } else if (n < 0 && errno != EAGAIN) {
                co_return StreamEnd::Failed;
            }
        }
        if (inPipe == 0 && ended) co_return StreamEnd::Eof;
        if (inPipe == 0 && moved == limit) co_return StreamEnd::Limit;
        if (progressed) {
            // A fast stream must not keep the loop from the node's other work.
            if (++busy % 16 == 0)
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            continue;
        }
        // Nothing moved: wait for the side that holds the stream up.
        auto [waitError] = inPipe > 0 ? co_await to.async_wait(tcp::socket::wait_write, kAwaitTuple)
                                      : co_await from.async_wait(tcp::socket::wait_read, kAwaitTuple);
        if (waitError) co_return StreamEnd::Failed;
    }
}
#endif

// Moves up to `limit` bytes from `from` to `to`, without a copy where the system allows.
asio::awaitable<StreamEnd> moveStream(tcp::socket& from, tcp::socket& to, uint64_t limit,
                                      std::vector<char>& chunk) {
#ifdef __linux__
    if (auto end = co_await spliceStream(from, to, limit)) co_return *end;
#endif
    if (chunk.empty()) chunk.resize(kRelayChunkBytes);
    co_return co_await copyStream(from, to, limit, chunk);
}

// Moves one HTTP message from `input` to `output`: the header as the parser holds it (the caller
// may have changed it), then the body through `chunk`, re-framed by the serializer when chunked.
// False when either side failed.
template <bool isRequest>
asio::awaitable<bool> relayMessage(tcp::socket& output, tcp::socket& input, beast::flat_buffer& buffer,
                                   http::parser<isRequest, http::buffer_body>& parser,
                                   std::vector<char>& chunk) {
    http::serializer<isRequest, http::buffer_body> serializer(parser.get());
    auto& body = parser.get().body();
    do {
        if (!parser.is_done()) {
            body.data = chunk.data();
            body.size = chunk.size();
            auto [readError, read] = co_await http::async_read(input, buffer, parser, kAwaitTuple);
            if (readError && readError != http::error::need_buffer) co_return false;
            body.size = chunk.size() - body.size;
            body.data = chunk.data();
            body.more = !parser.is_done();
        } else {
            body.data = nullptr;
            body.size = 0;
            body.more = false;
        }
        auto [writeError, written] = co_await http::async_write(output, serializer, kAwaitTuple);
        if (writeError && writeError != http::error::need_buffer) co_return false;
    } while (!parser.is_done() || !serializer.is_done());
    co_return true;
}

}  // namespace

bool isVendorBackgroundHost(std::string_view host) {
    static constexpr std::array<std::string_view, 3> kDomains = {"googleapis.com", "gvt1.com", "gvt2.com"};
    static constexpr std::array<std::string_view, 10> kHosts = {
        "accounts.google.com",       "clients1.google.com", "clients2.google.com",
        "clients3.google.com",       "clients4.google.com", "clients5.google.com",
        "clients6.google.com",       "dl.google.com",       "clients2.googleusercontent.com",
        "android.clients.google.com"};
    for (auto domain : kDomains)
        if (hostUnder(host, domain)) return true;
    for (auto exact : kHosts)
        if (host == exact) return true;
    return false;
}

// One client connection of the proxy: a series of plain requests, or one tunnel. Its sockets are
// registered with the proxy for their whole life, so close() reaches them wherever they wait.
class EgressProxy::Connection {
  public:
    Connection(std::shared_ptr<EgressProxy> proxy, tcp::socket client)
        : proxy_(std::move(proxy)), client_(std::move(client)), upstream_(proxy_->executor_) {
        proxy_->sockets_.insert(&client_);
        proxy_->sockets_.insert(&upstream_);
    }
    ~Connection() {
        proxy_->sockets_.erase(&client_);
        proxy_->sockets_.erase(&upstream_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static asio::awaitable<void> run(std::unique_ptr<Connection> self) {
        while (!self->proxy_->closed_) {
            http::request_parser<http::empty_body> head;
            head.header_limit(kMaxHeaderBytes);
            head.body_limit(boost::none);  // uploads of any size stream through
            if (!co_await self->readHead(head)) co_return;
            if (head.get().method() == http::verb::connect) {
                co_await self->tunnel(std::string(head.get().target()));
                co_return;
            }
            if (!co_await self->forward(head)) co_return;
        }
    }

  private:
    const EgressProxyOptions& options() const { return proxy_->options_; }

    void blocked(std::string_view what) {
        if (options().onBlocked)
            options().onBlocked(std::string(common::cutToCodePoints(what, kMaxQuotedTarget)));
    }

    void closeBoth() {
        boost::system::error_code ignored;
        client_.close(ignored);
        upstream_.close(ignored);
    }

    asio::awaitable<void> reply(std::string_view bytes) {
        co_await asio::async_write(client_, asio::buffer(bytes), kAwaitTuple);
    }

    // The next request's header; false on end of stream, a bad request or an idle client.
    asio::awaitable<bool> readHead(http::request_parser<http::empty_body>& head) {
        asio::steady_timer idle(client_.get_executor());
        idle.expires_after(kIdleTimeout);
        auto outcome = co_await (http::async_read_header(client_, clientBuffer_, head, kAwaitTuple) ||
                                 idle.async_wait(kAwaitTuple));
        if (outcome.index() != 0) co_return false;
        co_return !std::get<0>(std::get<0>(outcome));
    }

    asio::awaitable<ResolvedTarget> resolve(const std::string& host) {
        co_return co_await resolveTarget(host, options().resolver, *options().workers);
    }

    asio::awaitable<bool> connectUpstream(const asio::ip::address& address, uint32_t port) {
        if (proxy_->closed_) co_return false;
        boost::system::error_code ignored;
        upstream_.close(ignored);
        upstreamBuffer_.clear();
        asio::steady_timer limit(client_.get_executor());
        limit.expires_after(kConnectTimeout);
        const tcp::endpoint endpoint(address, static_cast<uint16_t>(port));
        auto outcome =
            co_await (upstream_.async_connect(endpoint, kAwaitTuple) || limit.async_wait(kAwaitTuple));
        if (outcome.index() != 0 || std::get<0>(std::get<0>(outcome))) co_return false;
        upstream_.set_option(tcp::no_delay(true), ignored);
        co_return !proxy_->closed_;
    }

    static std::vector<char>& sized(std::vector<char>& chunk) {
        if (chunk.empty()) chunk.resize(kRelayChunkBytes);
        return chunk;
    }

    // A plain request: admitted, resolved, sent to the tested address, its response streamed back.
    // True when the client connection may carry another request.
    asio::awaitable<bool> forward(http::request_parser<http::empty_body>& head) {
        auto& request = head.get();
        const std::string target(request.target());
        auto url = common::parseUrl(target);
        const bool web = url && (url->scheme == "http" || url->scheme == "https");
        if (!web || !protocol::isAllowedBotUrl(target, options().sites)) {
            if (!web || !isVendorBackgroundHost(common::lowerAscii(url->host)))
                blocked(url ? url->origin() : target);
            co_await reply(plainRefusal(kSiteRefused));
            co_return false;
        }
        const auto resolved = co_await resolve(url->host);
        if (resolved.outcome == ResolvedTarget::Outcome::Refused) {
            blocked(url->host + " · " + resolved.reason);
            co_await reply(plainRefusal(kAddressRefused));
            co_return false;
        }
        const auto port = static_cast<uint32_t>(std::stoul(url->effectivePort()));
        if (resolved.outcome != ResolvedTarget::Outcome::Connect ||
            !co_await connectUpstream(resolved.address, port)) {
            co_await reply(kPlainBadGateway);
            co_return false;
        }

        request.target(url->target);
        request.erase("Proxy-Connection");
        request.erase(http::field::proxy_authorization);
        const bool headOnly = request.method() == http::verb::head;
        bool keepAlive = request.keep_alive();

        http::request_parser<http::buffer_body> outgoing(std::move(head));
        outgoing.body_limit(boost::none);
        if (!outgoing.is_done()) clientBuffer_.reserve(kReadAheadBytes);
        upstreamBuffer_.reserve(kReadAheadBytes);
        if (!co_await relayMessage(upstream_, client_, clientBuffer_, outgoing, sized(toUpstream_))) {
            co_await reply(kPlainBadGateway);
            co_return false;
        }

        http::response_parser<http::empty_body> responseHead;
        responseHead.header_limit(kMaxHeaderBytes);
        // Bodies of any size stream through; the length is checked against no limit already while
        // the header is read.
        responseHead.body_limit(boost::none);
        responseHead.skip(headOnly);
        auto [headError, headBytes] =
            co_await http::async_read_header(upstream_, upstreamBuffer_, responseHead, kAwaitTuple);
        if (headError) {
            co_await reply(kPlainBadGateway);
            co_return false;
        }
        // From here on the response has begun: a failure can only cut the connection.
        if (!responseHead.is_done() && responseHead.content_length()) {
            if (!co_await sendBodyOfLength(responseHead)) co_return false;
            boost::system::error_code ignored;
            upstream_.close(ignored);
            co_return keepAlive&& responseHead.get().keep_alive();
        }
        http::response_parser<http::buffer_body> incoming(std::move(responseHead));
        incoming.body_limit(boost::none);
        keepAlive = keepAlive && incoming.get().keep_alive() && !incoming.get().need_eof();
        const bool switching = incoming.get().result() == http::status::switching_protocols;
        if (!co_await relayMessage(client_, upstream_, upstreamBuffer_, incoming, sized(toClient_)))
            co_return false;
        if (switching) {
            co_await pipeBoth();
            co_return false;
        }
        boost::system::error_code ignored;
        upstream_.close(ignored);
        co_return keepAlive;
    }

    // A response whose body has a stated length: the header as read, then exactly that many bytes
    // moved without passing through the parser (the common case of a download).
    asio::awaitable<bool> sendBodyOfLength(http::response_parser<http::empty_body>& head) {
        http::response_serializer<http::empty_body> header(head.get());
        auto [headerError, headerBytes] = co_await http::async_write_header(client_, header, kAwaitTuple);
        if (headerError) co_return false;
        uint64_t left = *head.content_length();
        // Bytes of the body that came in with the header.
        const size_t early = static_cast<size_t>(std::min<uint64_t>(upstreamBuffer_.size(), left));
        if (early > 0) {
            auto [earlyError, sent] =
                co_await asio::async_write(client_, asio::buffer(upstreamBuffer_.data(), early), kAwaitTuple);
            if (earlyError) co_return false;
            upstreamBuffer_.consume(early);
            left -= early;
        }
        if (left == 0) co_return true;
        co_return co_await moveStream(upstream_, client_, left, toClient_) == StreamEnd::Limit;
    }

    asio::awaitable<void> tunnel(std::string target) {
        const auto parsed = parseTunnelTarget(target);
        if (!parsed || !protocol::isAllowedBotHostPort(parsed->host, parsed->port, options().sites)) {
            if (!parsed || !isVendorBackgroundHost(parsed->host)) blocked(target);
            co_await reply(kTunnelForbidden);
            co_return;
        }
        const auto resolved = co_await resolve(parsed->host);
        if (resolved.outcome == ResolvedTarget::Outcome::Refused) {
            blocked(parsed->host + ":" + std::to_string(parsed->port) + " · " + resolved.reason);
            co_await reply(kTunnelForbidden);
            co_return;
        }
        if (resolved.outcome != ResolvedTarget::Outcome::Connect ||
            !co_await connectUpstream(resolved.address, parsed->port)) {
            co_await reply(kTunnelBadGateway);
            co_return;
        }
        auto [answerError, answered] =
            co_await asio::async_write(client_, asio::buffer(kTunnelEstablished), kAwaitTuple);
        if (answerError) co_return;
        // Bytes the client sent right behind its request (e.g. a TLS hello) belong upstream.
        if (clientBuffer_.size() > 0) {
            auto [early, sent] = co_await asio::async_write(upstream_, clientBuffer_.data(), kAwaitTuple);
            if (early) co_return;
            clientBuffer_.consume(clientBuffer_.size());
        }
        co_await pipeBoth();
    }

    asio::awaitable<void> pipeBoth() {
        if (upstreamBuffer_.size() > 0) {
            auto [early, sent] = co_await asio::async_write(client_, upstreamBuffer_.data(), kAwaitTuple);
            if (early) co_return;
            upstreamBuffer_.consume(upstreamBuffer_.size());
        }
        co_await (pipe(client_, upstream_, toUpstream_) && pipe(upstream_, client_, toClient_));
    }

    // Moves `from` into `to` until `from` ends (then half-closes `to`) or either side fails (then
    // both are closed, which also ends the other direction).
    asio::awaitable<void> pipe(tcp::socket& from, tcp::socket& to, std::vector<char>& chunk) {
        const auto end = co_await moveStream(from, to, std::numeric_limits<uint64_t>::max(), chunk);
        if (end == StreamEnd::Eof) {
            boost::system::error_code ignored;
            to.shutdown(tcp::socket::shutdown_send, ignored);
        } else {
            closeBoth();
        }
    }

    std::shared_ptr<EgressProxy> proxy_;
    tcp::socket client_;
    tcp::socket upstream_;
    beast::flat_buffer clientBuffer_;
    beast::flat_buffer upstreamBuffer_;
    std::vector<char> toUpstream_;  //!< allocated on first use
    std::vector<char> toClient_;    //!< allocated on first use
};

EgressProxy::EgressProxy(asio::any_io_executor executor, EgressProxyOptions options)
    : executor_(executor), options_(std::move(options)), acceptor_(executor) {}

EgressProxy::~EgressProxy() {
    close();
}

void EgressProxy::close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    for (auto* socket : sockets_) socket->close(ignored);
}

asio::awaitable<void> EgressProxy::acceptLoop(std::shared_ptr<EgressProxy> self) {
    std::function<bool()> closed = [this] { return closed_; };
    std::function<void(tcp::socket)> admit = [this, self](tcp::socket socket) {
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_unique<Connection>(self, std::move(socket));
        asio::co_spawn(executor_, Connection::run(std::move(connection)), asio::detached);
    };
    co_await common::acceptEach(acceptor_, std::move(closed), std::move(admit));
}

common::Result<std::shared_ptr<EgressProxy>> startEgressProxy(asio::any_io_executor executor,
                                                              EgressProxyOptions options) {
    if (!options.workers) return common::fail("egress proxy needs a worker pool");
    std::shared_ptr<EgressProxy> proxy(new EgressProxy(executor, std::move(options)));
    boost::system::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    auto& acceptor = proxy->acceptor_;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) proxy->port_ = acceptor.local_endpoint(ec).port();
    if (ec) return common::fail(ec.message());
    asio::co_spawn(executor, proxy->acceptLoop(proxy), asio::detached);
    return proxy;
}

}  // namespace velkarin::node_core

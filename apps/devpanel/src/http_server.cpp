/*
 * Serves HTTP on the devpanel's port. One accept loop spawns a session coroutine per connection,
 * and the session reads requests one at a time. It checks the control token and the body limit
 * before reading a body, then answers through the control, panel or error routes. An upgrade on
 * the device socket path leaves the HTTP loop for good: the session gives up its registration and
 * runs the WebSocket as a DeviceConnection until it ends. stop closes the listener, shuts the
 * state down and closes every registered session socket.
 */
#include "http_server.hpp"

#include <boost/url.hpp>

#include "control_routes.hpp"
#include "panel_routes.hpp"
#include "spawn.hpp"
#include "texts.hpp"
#include "velkarin/common/session_registration.hpp"

namespace velkarin::devpanel {

namespace {

// An idle keep-alive connection is closed after this long.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
// Reading a request body or writing an answer may take this long (bodies reach 100 MiB).
constexpr auto kTransferTimeout = std::chrono::seconds(300);
// Accept errors such as running out of file descriptors are retried after this pause.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

constexpr std::string_view kServerName = "velkarin-devpanel";

// The token of "authorization: Bearer <token>"; the scheme name is case-insensitive.
std::string_view bearerToken(const Request& request) {
    const auto it = request.find(http::field::authorization);
    if (it == request.end()) return {};
    const std::string_view value = it->value();
    constexpr std::string_view kScheme = "bearer ";
    // At least one character must follow "Bearer ". "bearer abc" gives "abc", while "Bearer "
    // alone, another scheme or no header give an empty view.
    if (value.size() <= kScheme.size() || !beast::iequals(value.substr(0, kScheme.size()), kScheme))
        return {};
    return value.substr(kScheme.size());
}

}  // namespace

HttpServer::HttpServer(asio::any_io_executor executor, PanelState& state, std::string controlToken)
    : executor_(executor), state_(state), controlToken_(std::move(controlToken)), acceptor_(executor) {}

common::Status HttpServer::listen(const tcp::endpoint& endpoint) {
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    // Each step runs only if the ones before succeeded, so the first error's message is reported.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    // Reading the bound port back makes port 0 usable: the system picks a free port and port()
    // reports it.
    if (!ec) port_ = acceptor_.local_endpoint(ec).port();
    if (ec) return common::fail(std::string(texts::kListenFailed) + ec.message());
    return common::Ok{};
}

void HttpServer::start() {
    spawnLogged(
        executor_, [this] { return acceptLoop(); }, state_.log());
}

void HttpServer::stop() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    state_.shutdown();
    for (auto& [id, stream] : sessions_) stream->socket().close(ec);
}

asio::awaitable<void> HttpServer::acceptLoop() {
    while (acceptor_.is_open()) {
        auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        // Closing the acceptor in stop makes the pending accept finish with an error; this check
        // then ends the loop instead of retrying.
        if (!acceptor_.is_open()) break;
        if (ec) {
            // Pausing keeps a lasting accept error such as descriptor exhaustion from spinning the
            // loop.
            asio::steady_timer pause(executor_, kAcceptRetryDelay);
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        spawnLogged(
            executor_, [this, s = std::move(socket)]() mutable { return session(std::move(s)); },
            state_.log());
    }
}

asio::awaitable<void> HttpServer::session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // The registration puts this stream in sessions_ under a fresh number, so stop can close its
    // socket.
    common::SessionRegistration registration(sessions_, ++sessionNumbers_, stream);
    beast::flat_buffer buffer;
    boost::system::error_code ec;

    auto answer = [&](Response response) -> asio::awaitable<bool> {
        response.set(http::field::server, kServerName);
        stream.expires_after(kTransferTimeout);
        const bool keepAlive = response.keep_alive();
        auto [writeError, n] =
            co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
        // The connection takes another request only when the write worked, the response allows
        // keep-alive and the panel is not stopping.
        co_return !writeError && keepAlive && !state_.stopping();
    };

    while (!state_.stopping()) {
        http::request_parser<http::string_body> parser;
        // The header read starts with the largest limit; the limit for this path is set once the
        // path is known.
        parser.body_limit(kMaxSendBodyBytes);
        // The idle timeout covers the wait for the next header. The longer transfer timeout is set
        // before the body read and before each write.
        stream.expires_after(kIdleTimeout);
        std::tie(ec, std::ignore) =
            co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (ec) break;  // the peer left, stayed idle too long, or sent something that is not HTTP

        const auto& header = parser.get();
        const auto target = boost::urls::parse_origin_form(header.target());
        const std::string path = target ? std::string(target->path()) : std::string();
        // Refusals before the body is read cannot keep the connection: the body is still unread.
        auto refuse = [&](http::status status, std::string_view text) {
            // Only the version is copied, and keep-alive is off, so the refusal closes the
            // connection instead of reading the unread body as a new request.
            Request bare;
            bare.version(header.version());
            bare.keep_alive(false);
            return errorResponse(bare, status, text);
        };
        if (!target) {
            co_await answer(refuse(http::status::bad_request, texts::kNotFound));
            break;
        }
        if (path.starts_with("/control/") && !controlAuthorized(header, controlToken_)) {
            co_await answer(refuse(http::status::unauthorized, texts::kControlTokenInvalid));
            break;
        }
        // Only /control/send may carry bodies up to kMaxSendBodyBytes. A declared Content-Length
        // above the limit is refused before any body byte is read, and a body without one is
        // caught by body_limit during the read.
        const uint64_t limit = path == "/control/send" ? kMaxSendBodyBytes : kMaxBodyBytes;
        if (parser.content_length().value_or(0) > limit) {
            co_await answer(refuse(http::status::payload_too_large, texts::kBodyTooLarge));
            break;
        }
        parser.body_limit(limit);
        // A client waiting for 100 Continue gets it only after the checks above passed.
        if (beast::iequals(header[http::field::expect], "100-continue")) {
            http::response<http::empty_body> goOn{http::status::continue_, header.version()};
            std::tie(ec, std::ignore) =
                co_await http::async_write(stream, goOn, asio::as_tuple(asio::use_awaitable));
            if (ec) break;
        }
        stream.expires_after(kTransferTimeout);
        std::tie(ec, std::ignore) =
            co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (ec == http::error::body_limit) {
            co_await answer(refuse(http::status::payload_too_large, texts::kBodyTooLarge));
            break;
        }
        if (ec) break;
        Request request = parser.release();

        // From here the stream belongs to the WebSocket, and the session ends when the device
        // connection does.
        if (path == kDeviceSocketPath && websocket::is_upgrade(request)) {
            registration.release();
            co_await deviceSocket(std::move(stream), std::move(request));
            co_return;
        }
        // route may wait in a long poll, so one request can hold its session for up to a minute.
        if (!co_await answer(co_await route(request, path))) break;
    }
    // Half-closes the sending side so the peer sees the end of the answers; the stream's
    // destructor then closes the socket.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<Response> HttpServer::route(const Request& request, std::string_view path) {
    if (path.starts_with("/control/")) co_return co_await controlRoute(state_, request);
    // A plain request on the device socket path gets 426 with Upgrade: websocket.
    if (path == kDeviceSocketPath) {
        Response response = errorResponse(request, http::status::upgrade_required, texts::kUpgradeRequired);
        response.set(http::field::upgrade, "websocket");
        co_return response;
    }
    // panelRoute answers only the paths it knows; anything else falls through to 404.
    if (auto response = panelRoute(state_, request, path)) co_return std::move(*response);
    co_return errorResponse(request, http::status::not_found, texts::kNotFound);
}

asio::awaitable<void> HttpServer::deviceSocket(beast::tcp_stream stream, Request request) {
    auto decline = [&](http::status status, std::string_view text) -> asio::awaitable<void> {
        state_.log().write(texts::kLogUpgradeRefused, {{"status", static_cast<unsigned>(status)}});
        Response response = errorResponse(request, status, text);
        response.set(http::field::server, kServerName);
        response.keep_alive(false);
        stream.expires_after(kTransferTimeout);
        co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
        boost::system::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    };

    // A refusal queued through /control/refuse is checked before the token, so the upgrade gets
    // that status even with a valid token.
    if (const auto status = state_.takeRefusal()) {
        co_await decline(static_cast<http::status>(*status), texts::kUpgradeRefused);
        co_return;
    }
    // The device is chosen by its bearer token. An unknown or missing token gives 401.
    Device* device = state_.deviceByToken(bearerToken(request));
    if (!device) {
        co_await decline(http::status::unauthorized, texts::kUnknownDeviceToken);
        co_return;
    }
    // During shutdown the stream is dropped without an answer.
    if (state_.stopping()) co_return;

    DeviceConnection::WebSocket ws(std::move(stream));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
    // The idle timeout bounds only the handshake. It is then turned off, and the WebSocket's own
    // timeout options govern the connection.
    beast::get_lowest_layer(ws).expires_after(kIdleTimeout);
    auto [ec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    beast::get_lowest_layer(ws).expires_never();
    if (state_.stopping()) co_return;  // the shutdown has already closed the connections it knew

    // attach links the connection to the device before reading starts. detached receives how it
    // ended once run returns.
    auto connection =
        std::make_shared<DeviceConnection>(std::move(ws), state_.nextConnectionNumber(), state_.log());
    state_.attach(*device, connection);
    const ConnectionEnd end =
        co_await connection->run([&](std::string_view text) { state_.received(*device, text); });
    state_.detached(*device, *connection, end);
}

}  // namespace velkarin::devpanel

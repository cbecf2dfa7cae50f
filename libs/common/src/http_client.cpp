/*
 * Performs one HTTP or HTTPS request as an Asio coroutine over Beast, bounded by a time limit and
 * an optional abort signal, with a blocking wrapper and helpers for headers and environment
 * settings. httpFetch parses the address, applies any connect-to redirection, then resolves,
 * connects and does TLS when needed. It then hands the stream to exchangeOn, which writes the
 * request and reads the answer whole or in chunks. The sockets and timer live in a shared
 * Exchange, so the timer and abort handlers can close the connection while a step is suspended.
 * The pending step then fails, and reasonOf reports it as a timeout or an abort.
 */
#include "velkarin/common/http_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "velkarin/common/url.hpp"

namespace velkarin::common {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Everything one exchange owns. The time-limit timer's handler holds a reference too, so that it
// can close the connection even while a coroutine step is suspended.
struct Exchange {
    explicit Exchange(asio::any_io_executor ex) : resolver(ex), timer(ex), tcpStream(ex) {}
    tcp::resolver resolver;
    asio::steady_timer timer;
    beast::tcp_stream tcpStream;
    std::unique_ptr<ssl::context> tls;
    std::unique_ptr<beast::ssl_stream<beast::tcp_stream&>> tlsStream;
    // Every call to abort() sets timedOut, while aborted is set only by the abort signal, so
    // together they tell a timeout from a cancellation.
    bool timedOut = false;
    bool aborted = false;

    // Cancels a pending resolve and closes the socket, so any pending connect, read or write
    // completes with an error; errors from closing are ignored.
    void abort() {
        timedOut = true;
        resolver.cancel();
        beast::error_code ignored;
        tcpStream.socket().close(ignored);
    }
};

// The flags are checked before the error code, because closing the socket produces an unrelated
// error for the suspended step.
std::string reasonOf(const Exchange& ex, const beast::error_code& ec, std::string_view step) {
    if (ex.aborted) return "aborted";
    if (ex.timedOut) return "timed out";
    std::string out = std::string(step) + ": " + ec.message();
    // The system's error code name ("ECONNREFUSED") says more than its text to whoever reads a log.
    if (ec.category() == boost::system::system_category())
        if (const char* name = strerrorname_np(ec.value())) out += " (" + std::string(name) + ")";
    return out;
}

template <typename Stream>
asio::awaitable<Result<HttpResponse>> exchangeOn(Stream& stream, Exchange& ex, const HttpRequest& req,
                                                 http::request<http::string_body>& message) {
    auto [wec, wn] = co_await http::async_write(stream, message, asio::as_tuple(asio::use_awaitable));
    (void)wn;
    if (wec) co_return fail(reasonOf(ex, wec, "send"));

    beast::flat_buffer buffer;
    HttpResponse out;
    auto collectHeaders = [&out](const auto& base) {
        out.status = base.result_int();
        for (const auto& f : base)
            out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    };

    // Without a chunk callback the body is read whole into a string, capped at maxBodyBytes; going
    // past that or the 64 KiB header limit fails the read.
    if (!req.onBodyChunk) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(req.maxBodyBytes);
        parser.header_limit(64 * 1024);
        auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) co_return fail(reasonOf(ex, ec, "read"));
        auto res = parser.release();
        collectHeaders(res.base());
        out.body = std::move(res.body());
        co_return out;
    }

    http::response_parser<http::buffer_body> parser;
    // Streaming has no body limit, because every byte goes to the caller's callback; out.body
    // stays empty.
    parser.body_limit(boost::none);
    auto [hec, hn] =
        co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    (void)hn;
    if (hec) co_return fail(reasonOf(ex, hec, "read"));
    collectHeaders(parser.get().base());
    if (req.onHead) req.onHead(out);
    std::string chunk(64 * 1024, '\0');
    while (!parser.is_done()) {
        // Each round points the parser's body at the 64 KiB chunk, and the parser lowers size as
        // it writes. So chunk.size() minus the size left is what arrived: 65536 bytes in with 0
        // left means a full chunk, which the parser reports as need_buffer.
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        auto [ec, n] =
            co_await http::async_read_some(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec && ec != http::error::need_buffer) co_return fail(reasonOf(ex, ec, "read"));
        const size_t got = chunk.size() - parser.get().body().size;
        if (got) req.onBodyChunk(std::string_view(chunk.data(), got));
    }
    co_return out;
}

}  // namespace

// Returns the first header whose name matches case-insensitively; later headers of the same name
// are not seen.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return std::string_view(v);
    }
    return std::nullopt;
}

std::optional<json::value> HttpResponse::jsonBody() const {
    auto parsed = parseJson(body);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

asio::awaitable<Result<HttpResponse>> httpFetch(HttpRequest req) {
    auto url = parseUrl(req.url);
    if (!url) co_return fail("invalid address: " + url.message());
    if (url->scheme != "http" && url->scheme != "https") co_return fail("unsupported scheme: " + url->scheme);

    // The timer starts before resolving, so the limit covers the whole exchange, TLS and body
    // included. Its handler holds the shared Exchange, which outlives the coroutine frame. A
    // cancelled wait (ec set) does nothing.
    auto ex = std::make_shared<Exchange>(co_await asio::this_coro::executor);
    ex->timer.expires_after(req.timeout);
    ex->timer.async_wait([ex](const beast::error_code& ec) {
        if (!ec) ex->abort();
    });
    std::optional<size_t> abortHandler;
    if (req.abort) {
        // A signal that has already fired fails at once; otherwise the handler's id is kept so it
        // can be removed on exit.
        if (req.abort->aborted()) co_return fail("aborted");
        abortHandler = req.abort->onAbort([ex] {
            ex->aborted = true;
            ex->abort();
        });
    }
    // Runs on every co_return from here on: it cancels the timer, which releases its handler and
    // the Exchange it holds, and unregisters the abort handler.
    struct CancelTimer {
        std::shared_ptr<Exchange> ex;
        const std::optional<AbortSignal>& signal;
        std::optional<size_t> handler;
        ~CancelTimer() {
            ex->timer.cancel();
            if (handler) signal->remove(*handler);
        }
    } cancelOnExit{ex, req.abort, abortHandler};

    std::string dialHost = url->bareHost(), dialPort = url->effectivePort();
    // The first connect-to entry that matches the host and effective port changes where the socket
    // dials. The Host header and the TLS name below still use the address's own host.
    for (const auto& entry : connectToFromEnvironment()) {
        if (entry.host == dialHost && entry.port == dialPort) {
            dialHost = entry.toHost;
            dialPort = entry.toPort;
            break;
        }
    }
    auto [rec, endpoints] =
        co_await ex->resolver.async_resolve(dialHost, dialPort, asio::as_tuple(asio::use_awaitable));
    if (rec) co_return fail(reasonOf(*ex, rec, "resolve"));
    // Resolving can end without error after the timer or signal has fired, so the flag is checked
    // again before connecting.
    if (ex->timedOut) co_return fail(ex->aborted ? "aborted" : "timed out");
    auto [cec, ep] = co_await ex->tcpStream.async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
    (void)ep;
    if (cec) co_return fail(reasonOf(*ex, cec, "connect"));

    // The version 11 means HTTP/1.1, and prepare_payload sets the body length. Caller headers are
    // set after the defaults, so they replace Host or User-Agent.
    http::request<http::string_body> message{http::string_to_verb(req.method), url->target, 11};
    message.set(http::field::host, url->port.empty() ? url->host : url->host + ":" + url->port);
    message.set(http::field::user_agent, "velkarin-node");
    for (const auto& [k, v] : req.headers) message.set(k, v);
    message.body() = req.body;
    message.prepare_payload();

    if (!url->secure()) co_return co_await exchangeOn(ex->tcpStream, *ex, req, message);

    // Trusts the system's CA store plus an optional extra file, and requires a verified
    // certificate whose name matches the host.
    ex->tls = std::make_unique<ssl::context>(ssl::context::tls_client);
    ex->tls->set_default_verify_paths();
    if (req.extraCaFile) {
        beast::error_code ec;
        ex->tls->load_verify_file(*req.extraCaFile, ec);
        if (ec) co_return fail("extra CA file: " + ec.message());
    }
    ex->tls->set_verify_mode(ssl::verify_peer);
    ex->tlsStream = std::make_unique<beast::ssl_stream<beast::tcp_stream&>>(ex->tcpStream, *ex->tls);
    const std::string name = url->bareHost();
    beast::error_code addrEc;
    // A failed parse (addrEc set) marks a host name rather than an address.
    asio::ip::make_address(name, addrEc);
    // SNI carries host names only, never address literals.
    if (addrEc && !SSL_set_tlsext_host_name(ex->tlsStream->native_handle(), name.c_str()))
        co_return fail("TLS: SNI could not be set");
    ex->tlsStream->set_verify_callback(ssl::host_name_verification(name));
    auto [tec] = co_await ex->tlsStream->async_handshake(ssl::stream_base::client,
                                                         asio::as_tuple(asio::use_awaitable));
    if (tec) co_return fail(reasonOf(*ex, tec, "TLS"));
    auto result = co_await exchangeOn(*ex->tlsStream, *ex, req, message);
    if (result) {
        // A polite close; the answer is complete whatever the peer does with it.
        ex->timer.expires_after(std::chrono::milliseconds(500));
        // The timer is first cut to 500 ms so a peer that never answers the close cannot hold the
        // coroutine; the shutdown's result is ignored.
        co_await ex->tlsStream->async_shutdown(asio::as_tuple(asio::use_awaitable));
    }
    co_return result;
}

// Runs httpFetch on a private io_context until it ends; an exception thrown by the coroutine
// becomes a failed result.
Result<HttpResponse> httpFetchSync(HttpRequest request) {
    asio::io_context io;
    std::optional<Result<HttpResponse>> out;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { out.emplace(co_await httpFetch(std::move(request))); },
        [&](std::exception_ptr e) {
            if (!e) return;
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                out.emplace(fail(x.what()));
            }
        });
    io.run();
    if (!out) return fail("request did not complete");
    return std::move(*out);
}

std::optional<std::string> extraCaFromEnvironment() {
    const char* v = std::getenv("VELKARIN_EXTRA_CA_CERTS");
    // An empty value counts as unset.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// Parses comma-separated host:port:toHost:toPort entries, skipping malformed ones and lower-casing
// the host. For example "Api:443:[::1]:8443" gives "api", "443", "::1" and "8443".
std::vector<ConnectTo> parseConnectTo(std::string_view text) {
    // Splits one "A:B:C:D" entry, where A and C may be bracketed IPv6 literals.
    auto split = [](std::string_view entry) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> parts;
        size_t i = 0;
        while (parts.size() < 4) {
            std::string part;
            if (i < entry.size() && entry[i] == '[') {
                const size_t close = entry.find(']', i);
                if (close == std::string_view::npos) return std::nullopt;
                part = std::string(entry.substr(i + 1, close - i - 1));
                i = close + 1;
                if (i < entry.size() && entry[i] != ':') return std::nullopt;
            } else {
                const size_t colon = entry.find(':', i);
                part = std::string(entry.substr(i, colon == std::string_view::npos ? entry.npos : colon - i));
                i = colon == std::string_view::npos ? entry.size() : colon;
            }
            parts.push_back(std::move(part));
            if (i < entry.size())
                ++i;  // the colon
            else
                break;
        }
        // Text still unread after four parts refuses the entry, as does any empty part.
        if (parts.size() != 4 || i < entry.size()) return std::nullopt;
        for (const auto& p : parts)
            if (p.empty()) return std::nullopt;
        return parts;
    };
    std::vector<ConnectTo> table;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const auto entry = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (auto parts = split(entry)) {
            std::string host = (*parts)[0];
            for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            table.push_back({std::move(host), (*parts)[1], (*parts)[2], (*parts)[3]});
        }
        // Empty text gives one empty entry, which split refuses, so the table is empty.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return table;
}

std::vector<ConnectTo> connectToFromEnvironment() {
    const char* v = std::getenv("VELKARIN_CONNECT_TO");
    return v ? parseConnectTo(v) : std::vector<ConnectTo>{};
}

HttpRequest jsonPost(std::string url, const json::value& body) {
    HttpRequest req;
    req.method = "POST";
    req.url = std::move(url);
    req.headers.emplace_back("content-type", "application/json");
    req.body = stringifyJson(body);
    return req;
}

}  // namespace velkarin::common

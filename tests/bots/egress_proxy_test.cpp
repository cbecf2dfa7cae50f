// The bot browser's egress proxy over real sockets on the loopback interface: an origin server on
// its own thread, a byte-echo server and the clients on the proxy's own event loop.
#include "bots/egress_proxy.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "http_fixture.hpp"

namespace velkarin::node_core {
namespace {

using namespace std::chrono_literals;
using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::HttpFixture;

// Exact raw replies the proxy writes to a CONNECT; the tests compare them byte for byte.
constexpr std::string_view kTunnelForbidden = "HTTP/1.1 403 Forbidden\r\n\r\n";
constexpr std::string_view kTunnelEstablished = "HTTP/1.1 200 Connection Established\r\n\r\n";
constexpr std::string_view kTunnelBadGateway = "HTTP/1.1 502 Bad Gateway\r\n\r\n";

// Deterministic filler for large transfers. The i / 4096 term shifts the 26-letter cycle in each 4
// KiB block, so misplaced blocks do not compare equal. For example, i = 1 gives 'h', while i =
// 4096 gives (28672 + 1) % 26 = 21, 'v', where the plain cycle would give 'u'.
std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return text;
}

// Echoes every byte back on each connection; counts the connections still open on its side.
class EchoServer {
  public:
    // Port 0 lets the system pick a free port, read back through port(). The accept loop only runs
    // while the test drives `loop`.
    explicit EchoServer(asio::io_context& loop,
                        const asio::ip::address& address = asio::ip::address_v4::loopback())
        : acceptor_(loop, tcp::endpoint(address, 0)) {
        asio::co_spawn(loop, acceptLoop(), asio::detached);
    }
    // Closing the acceptor stops new connections only; connections already being echoed keep going
    // until their peer ends them.
    ~EchoServer() { stop(); }
    void stop() {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    // `open` drops when a connection's echo coroutine ends; `accepted` only grows. Tests use
    // `open` to see that the proxy closed an upstream and `accepted` to count upstream
    // connections.
    int open = 0;
    int accepted = 0;

  private:
    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            // as_tuple turns errors into values, so closing the acceptor ends the loop without an
            // exception.
            if (ec) co_return;
            ++open;
            ++accepted;
            asio::co_spawn(acceptor_.get_executor(), echo(std::move(socket)), asio::detached);
        }
    }
    asio::awaitable<void> echo(tcp::socket socket) {
        std::vector<char> chunk(64 * 1024);
        for (;;) {
            auto [ec, n] =
                co_await socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
            // Bytes read are written back before the error check, so data delivered together with
            // an end of stream is still echoed.
            if (n > 0) {
                auto [wec, w] = co_await asio::async_write(socket, asio::buffer(chunk.data(), n),
                                                           asio::as_tuple(asio::use_awaitable));
                if (wec) break;
            }
            // The peer's half-close or reset ends the coroutine; the socket is then destroyed and
            // closed, so the proxy sees this end close too.
            if (ec) break;
        }
        --open;
    }
    tcp::acceptor acceptor_;
};

// An origin that keeps its connections open and answers every request with its method, target and
// body.
class KeepAliveOrigin {
  public:
    explicit KeepAliveOrigin(asio::io_context& loop)
        : acceptor_(loop, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        asio::co_spawn(loop, acceptLoop(), asio::detached);
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

  private:
    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            asio::co_spawn(acceptor_.get_executor(), serve(std::move(socket)), asio::detached);
        }
    }
    // One buffer serves the whole connection, so bytes of a following request read along with this
    // one are not lost.
    static asio::awaitable<void> serve(tcp::socket socket) {
        beast::flat_buffer buffer;
        for (;;) {
            // A fresh parser for each request, because a Beast parser handles one message only.
            // The body limit is lifted so the 3 MiB upload is accepted.
            http::request_parser<http::string_body> parser;
            parser.body_limit(boost::none);
            auto [ec, n] =
                co_await http::async_read(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            const auto& request = parser.get();
            // The response mirrors the request's HTTP version and asks to keep the connection.
            // prepare_payload sets Content-Length from the body.
            http::response<http::string_body> response{http::status::ok, request.version()};
            response.body() = std::string(request.method_string()) + " " + std::string(request.target()) +
                              " " + request.body();
            response.keep_alive(true);
            response.prepare_payload();
            auto [wec, w] = co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
            if (wec) co_return;
        }
    }
    tcp::acceptor acceptor_;
};

// A client connection to the proxy, with what it has read but not yet used.
struct Client {
    tcp::socket socket;
    // Bytes already read from the socket but not yet returned by a call; each call starts from
    // them.
    std::string pending;

    asio::awaitable<void> send(std::string_view bytes) {
        co_await asio::async_write(socket, asio::buffer(bytes), asio::use_awaitable);
    }
    //! Up to and including the first blank line.
    asio::awaitable<std::string> head() {
        // The read may go past the blank line. `n` ends just after it, so the surplus stays in
        // `pending`. On an error everything read so far is returned instead.
        auto [ec, n] = co_await asio::async_read_until(socket, asio::dynamic_buffer(pending), "\r\n\r\n",
                                                       asio::as_tuple(asio::use_awaitable));
        if (ec) co_return std::exchange(pending, {});
        std::string out = pending.substr(0, n);
        pending.erase(0, n);
        co_return out;
    }
    //! Exactly `size` bytes (fewer when the connection ends).
    asio::awaitable<std::string> bytes(size_t size) {
        // Reads only the shortfall; a read cut short by the connection's end leaves fewer bytes,
        // which min below handles.
        if (pending.size() < size) {
            co_await asio::async_read(socket, asio::dynamic_buffer(pending),
                                      asio::transfer_exactly(size - pending.size()),
                                      asio::as_tuple(asio::use_awaitable));
        }
        std::string out = pending.substr(0, std::min(size, pending.size()));
        pending.erase(0, out.size());
        co_return out;
    }
    //! Everything until the proxy closes the connection.
    asio::awaitable<std::string> rest() {
        // With no completion condition the read goes on until an error, normally the end of
        // stream, which as_tuple swallows.
        co_await asio::async_read(socket, asio::dynamic_buffer(pending), asio::as_tuple(asio::use_awaitable));
        co_return std::exchange(pending, {});
    }
    //! One HTTP response of any size.
    asio::awaitable<http::response<http::string_body>> response(bool headOnly = false) {
        // Bytes already pending are put in front, so a response that began arriving with an
        // earlier read is parsed whole.
        beast::flat_buffer buffer;
        buffer.commit(asio::buffer_copy(buffer.prepare(pending.size()), asio::buffer(pending)));
        pending.clear();
        http::response_parser<http::string_body> parser;
        parser.body_limit(boost::none);
        // The answer to HEAD carries a Content-Length but no body, so the parser must not wait for
        // one.
        parser.skip(headOnly);
        // Without as_tuple a read error throws; run() passes it on as a test failure.
        co_await http::async_read(socket, buffer, parser, asio::use_awaitable);
        // Bytes read past this response go back to `pending` for the next call.
        pending.assign(static_cast<const char*>(buffer.data().data()), buffer.size());
        co_return parser.release();
    }
};

class EgressProxyTest : public ::testing::Test {
  protected:
    // The proxy is closed before the pointer is dropped, so its sockets end while `loop` still
    // exists.
    void TearDown() override {
        if (proxy) proxy->close();
        proxy.reset();
    }

    // Each refusal the proxy reports is appended to `blocked`, and every proxy shares the
    // one-worker pool. The ASSERT only returns from this helper, so callers go on with the
    // previous `proxy` if the start fails.
    void startProxy(std::vector<std::string> sites, NameResolver resolver = {}) {
        EgressProxyOptions options;
        options.sites = std::move(sites);
        options.onBlocked = [this](const std::string& what) { blocked.push_back(what); };
        options.resolver = std::move(resolver);
        options.workers = workers;
        auto started = startEgressProxy(loop.get_executor(), std::move(options));
        ASSERT_TRUE(started.ok()) << started.message();
        proxy = *started;
    }

    asio::awaitable<Client> connectToProxy() {
        Client client{tcp::socket(loop), {}};
        co_await client.socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), proxy->port()),
                                             asio::use_awaitable);
        co_return client;
    }

    //! Runs the coroutine `make` returns until it ends (at most a minute), rethrowing its failure.
    template <typename Make>
    void run(Make make) {
        // The completion handler records the outcome. The loop runs one handler at a time with a
        // 100 ms cap, so the deadline is checked even when nothing happens.
        bool finished = false;
        std::exception_ptr error;
        asio::co_spawn(loop, make(), [&](std::exception_ptr e) {
            error = e;
            finished = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!finished && std::chrono::steady_clock::now() < deadline) {
            // run_one_for stops the context when it runs out of work, and a stopped context runs
            // nothing until restarted.
            if (loop.stopped()) loop.restart();
            loop.run_one_for(100ms);
        }
        ASSERT_TRUE(finished) << "the exchange did not end within a minute";
        // Rethrows on the test thread, where GoogleTest reports the exception as a failure.
        if (error) std::rethrow_exception(error);
    }

    //! Lets the loop work until `condition` holds (at most a minute).
    template <typename Condition>
    bool waitFor(Condition condition) {
        // Same stepping as run(), for conditions that change in handlers other than a spawned
        // coroutine.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            if (loop.stopped()) loop.restart();
            loop.run_one_for(50ms);
        }
        // Checked once more, so the result reflects the state at the deadline.
        return condition();
    }

    asio::io_context loop;
    std::shared_ptr<common::WorkerPool> workers = std::make_shared<common::WorkerPool>(1);
    std::shared_ptr<EgressProxy> proxy;
    std::vector<std::string> blocked;
};

// A resolver that gives every name the one address, letting tests pick what a declared name
// resolves to.
NameResolver resolvesTo(const std::string& address) {
    return [address](const std::string&) {
        return std::vector<asio::ip::address>{asio::ip::make_address(address)};
    };
}

// Takes a free port and releases it when the acceptor goes out of scope, so connections to it are
// normally refused.
uint16_t closedPort() {
    asio::io_context scratch;
    tcp::acceptor acceptor(scratch, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

// The proxy rewrites the absolute target to origin form and forwards ordinary headers and Host
// unchanged. The two Proxy- headers are meant for the proxy and must not reach the origin.
TEST_F(EgressProxyTest, ForwardsAdmittedRequestsByTheHeaderRules) {
    HttpFixture origin([](const FixtureRequest& request) {
        FixtureResponse response;
        response.body = request.method + " " + request.target + " " + request.body;
        response.headers = {{"content-type", "text/plain"}, {"x-origin", "yes"}};
        return response;
    });
    const std::string port = std::to_string(origin.port());
    startProxy({"http://localhost:" + port, "http://127.0.0.1:" + port});
    run([&]() -> asio::awaitable<void> {
        auto client = co_await connectToProxy();
        co_await client.send("GET http://localhost:" + port +
                             "/page?q=1 HTTP/1.1\r\nHost: localhost:" + port +
                             "\r\nProxy-Connection: keep-alive\r\nProxy-Authorization: Basic eDp5\r\n"
                             "X-Test: 1\r\n\r\n");
        auto first = co_await client.response();
        EXPECT_EQ(first.result_int(), 200);
        // A GET carries no body, hence the trailing space in the echoed text.
        EXPECT_EQ(first.body(), "GET /page?q=1 ");
        EXPECT_EQ(first[http::field::content_type], "text/plain");
        EXPECT_EQ(first["x-origin"], "yes");
        // The origin ends its connections, and says so: the proxy passes that on and closes too.
        EXPECT_EQ(first[http::field::connection], "close");
        // Nothing follows the response, and the read ends because the proxy closed the client
        // connection.
        EXPECT_EQ(co_await client.rest(), "");
        // The other loopback name, with a body and a Host header the proxy does not rewrite.
        client = co_await connectToProxy();
        // A new connection, since the first one was closed; Host is "pages.test" here although the
        // target names 127.0.0.1.
        co_await client.send("POST http://127.0.0.1:" + port +
                             "/form HTTP/1.1\r\nHost: pages.test\r\nContent-Length: 5\r\n\r\nhello");
        auto second = co_await client.response();
        EXPECT_EQ(second.result_int(), 200);
        EXPECT_EQ(second.body(), "POST /form hello");
    });
    const auto seen = origin.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/page?q=1");
    EXPECT_EQ(seen[0].header("host"), "localhost:" + port);
    EXPECT_EQ(seen[0].header("x-test"), "1");
    for (const auto& request : seen) {
        EXPECT_EQ(request.header("proxy-connection"), "");
        EXPECT_EQ(request.header("proxy-authorization"), "");
    }
    // The proxy keeps the client's Host even when it differs from the target's host.
    EXPECT_EQ(seen[1].header("host"), "pages.test");
    EXPECT_TRUE(blocked.empty());
}

TEST_F(EgressProxyTest, KeepsTheClientConnectionWhileTheOriginDoes) {
    // This origin runs on the test's own loop, so it only serves while run() drives that loop.
    KeepAliveOrigin origin(loop);
    const std::string base = "http://localhost:" + std::to_string(origin.port());
    startProxy({base});
    run([&]() -> asio::awaitable<void> {
        auto client = co_await connectToProxy();
        // Both requests use one client connection, which stays open because the origin keeps its
        // own.
        for (const char* path : {"/one", "/two"}) {
            co_await client.send("GET " + base + path + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
            auto response = co_await client.response();
            EXPECT_EQ(response.result_int(), 200);
            EXPECT_EQ(response.body(), std::string("GET ") + path + " ");
        }
        // An upload larger than Beast's default request body limit (1 MiB) streams through too.
        const std::string upload = pattern(3u << 20);
        co_await client.send("POST " + base + "/upload HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                             std::to_string(upload.size()) + "\r\n\r\n" + upload);
        auto uploaded = co_await client.response();
        EXPECT_EQ(uploaded.result_int(), 200);
        // EXPECT_TRUE instead of EXPECT_EQ, so a mismatch does not print megabytes of text.
        EXPECT_TRUE(uploaded.body() == "POST /upload " + upload);
    });
}

TEST_F(EgressProxyTest, StreamsBodiesOfEveryFraming) {
    // Larger than Beast's default body limit of 8 MiB.
    const std::string big = pattern(9u << 20);
    HttpFixture origin([&](const FixtureRequest& request) {
        FixtureResponse response;
        response.headers = {{"content-type", "application/octet-stream"}};
        if (request.target == "/chunked") {
            // Nine chunks of 1 MiB each, sent with chunked framing.
            for (size_t at = 0; at < big.size(); at += 1u << 20)
                response.chunks.push_back(big.substr(at, 1u << 20));
        } else {
            response.body = big;
        }
        return response;
    });
    const std::string base = "http://localhost:" + std::to_string(origin.port());
    startProxy({base});
    run([&]() -> asio::awaitable<void> {
        auto client = co_await connectToProxy();
        co_await client.send("GET " + base + "/length HTTP/1.1\r\nHost: x\r\n\r\n");
        auto length = co_await client.response();
        // A fixed-length body keeps its Content-Length through the proxy.
        EXPECT_EQ(length[http::field::content_length], std::to_string(big.size()));
        EXPECT_TRUE(length.body() == big);
        client = co_await connectToProxy();
        co_await client.send("GET " + base + "/chunked HTTP/1.1\r\nHost: x\r\n\r\n");
        auto chunked = co_await client.response();
        // A chunked body stays chunked instead of being buffered into a fixed length.
        EXPECT_TRUE(chunked.chunked());
        EXPECT_TRUE(chunked.body() == big);
        client = co_await connectToProxy();
        co_await client.send("HEAD " + base + "/length HTTP/1.1\r\nHost: x\r\n\r\n");
        auto head = co_await client.response(true);
        EXPECT_EQ(head.result_int(), 200);
        // The HEAD answer keeps the length of the GET body it describes.
        EXPECT_EQ(head[http::field::content_length], std::to_string(big.size()));
        // No body follows the answer to HEAD.
        EXPECT_EQ(co_await client.rest(), "");
    });
}

TEST_F(EgressProxyTest, RefusesWhatTheSitesDoNotAdmit) {
    HttpFixture origin([](const FixtureRequest&) { return FixtureResponse{}; });
    const std::string port = std::to_string(origin.port());
    // A port nobody listens on; its request must be refused before any connection attempt.
    const std::string other = std::to_string(closedPort());
    startProxy({"http://localhost:" + port});
    // Each request line comes with the entry expected in `blocked`. The entry is the request's
    // scheme, host and port without a path. User info is dropped, and a relative target is logged
    // as it came. The browser's own background hosts are refused silently. A name that only
    // contains such a host is logged like any other.
    const std::pair<std::string, std::string> cases[] = {
        {"GET http://localhost:" + other + "/x HTTP/1.1", "http://localhost:" + other},
        {"GET http://127.0.0.1:" + port + "/x HTTP/1.1", "http://127.0.0.1:" + port},
        {"GET https://localhost:" + port + "/x HTTP/1.1", "https://localhost:" + port},
        {"GET http://user@example.com/x HTTP/1.1", "http://example.com"},
        {"GET ftp://localhost:" + port + "/x HTTP/1.1", "ftp://localhost:" + port},
        {"GET /x HTTP/1.1", "/x"},
        // The browser's own background requests are refused without a log line.
        {"GET http://update.googleapis.com/service/update2 HTTP/1.1", ""},
        {"POST https://Clients2.Google.com/cr/report HTTP/1.1", ""},
        {"GET http://redirector.gvt1.com/edgedl/x HTTP/1.1", ""},
        {"GET http://googleapis.com.evil.test/x HTTP/1.1", "http://googleapis.com.evil.test"},
    };
    for (const auto& [line, what] : cases) {
        SCOPED_TRACE(line);
        blocked.clear();
        run([&]() -> asio::awaitable<void> {
            auto client = co_await connectToProxy();
            // Every case sends Host: localhost; only the request target decides.
            co_await client.send(line + "\r\nHost: localhost\r\n\r\n");
            auto response = co_await client.response();
            EXPECT_EQ(response.result_int(), 403);
            EXPECT_EQ(response[http::field::content_type], "text/plain; charset=utf-8");
            EXPECT_EQ(response.body(), "bot: izinsiz site");
        });
        // An empty expectation means the refusal must not be reported at all.
        EXPECT_EQ(blocked, what.empty() ? std::vector<std::string>{} : std::vector<std::string>{what});
    }
    // No refused request reached the origin.
    EXPECT_TRUE(origin.requests().empty());
}

// Each address is private, loopback or link-local; the v4-mapped IPv6 form must be caught like
// plain IPv4.
TEST_F(EgressProxyTest, RefusesDeclaredNamesThatResolveToPrivateAddresses) {
    const char* addresses[] = {"10.0.0.5",        "127.0.0.1",       "127.8.0.1",
                               "169.254.169.254", "::ffff:10.0.0.1", "fd00::1"};
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        blocked.clear();
        // A fresh proxy per address, because the resolver is fixed when the proxy starts. The bare
        // name and its subdomains are declared, so the refusal comes from the address alone.
        startProxy({"https://declared.test", "https://*.declared.test"}, resolvesTo(address));
        run([&]() -> asio::awaitable<void> {
            auto tunnel = co_await connectToProxy();
            co_await tunnel.send(
                "CONNECT api.declared.test:443 HTTP/1.1\r\nHost: api.declared.test:443\r\n\r\n");
            EXPECT_EQ(co_await tunnel.rest(), kTunnelForbidden);
            auto plain = co_await connectToProxy();
            co_await plain.send("GET https://declared.test/x HTTP/1.1\r\nHost: declared.test\r\n\r\n");
            auto response = co_await plain.response();
            EXPECT_EQ(response.result_int(), 403);
            EXPECT_EQ(response.body(), "bot: izinsiz adres");
        });
        // A refusal after a lookup is reported as the target, " · ", then this reason naming the
        // address.
        const std::string reason = std::string("özel ağ adresi (") + address + ")";
        EXPECT_EQ(blocked, (std::vector<std::string>{"api.declared.test:443 · " + reason,
                                                     "declared.test · " + reason}));
        // Closed before the next iteration's startProxy replaces the pointer.
        proxy->close();
    }
}

// Literal addresses in the target are checked directly. The resolver is never called, which
// `lookups` proves, and the IPv6 address is named without brackets in the reason.
TEST_F(EgressProxyTest, RefusesPrivateLiteralsWithoutLookingUp) {
    int lookups = 0;
    startProxy({"https://10.1.2.3", "https://[fe80::1]:8443"}, [&](const std::string&) {
        ++lookups;
        return std::vector<asio::ip::address>{};
    });
    run([&]() -> asio::awaitable<void> {
        for (const char* target : {"10.1.2.3:443", "[fe80::1]:8443"}) {
            auto tunnel = co_await connectToProxy();
            co_await tunnel.send(std::string("CONNECT ") + target + " HTTP/1.1\r\n\r\n");
            EXPECT_EQ(co_await tunnel.rest(), kTunnelForbidden);
        }
    });
    EXPECT_EQ(blocked, (std::vector<std::string>{"10.1.2.3:443 · özel ağ adresi (10.1.2.3)",
                                                 "[fe80::1]:8443 · özel ağ adresi (fe80::1)"}));
    EXPECT_EQ(lookups, 0);
}

// A CONNECT tunnel must carry bytes both ways, including bytes sent before the proxy's answer, and
// end when a side closes.
TEST_F(EgressProxyTest, TunnelsPipeBothWays) {
    EchoServer echo(loop);
    const std::string target = "localhost:" + std::to_string(echo.port());
    startProxy({"http://" + target});
    run([&]() -> asio::awaitable<void> {
        auto tunnel = co_await connectToProxy();
        // Bytes sent right behind the request travel upstream first.
        co_await tunnel.send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\nearly");
        // The "early" bytes went out in the same write as the CONNECT head; they must reach the
        // echo server and come back after the 200 answer.
        EXPECT_EQ(co_await tunnel.head(), kTunnelEstablished);
        EXPECT_EQ(co_await tunnel.bytes(5), "early");
        const std::string payload = pattern(3u << 20);
        // Written from its own coroutine while this one reads. Awaiting the whole 3 MiB write
        // first could stall once the socket buffers fill, because nothing would read the echo.
        auto writer = [&]() -> asio::awaitable<void> { co_await tunnel.send(payload); };
        asio::co_spawn(loop, writer(), asio::detached);
        EXPECT_TRUE(co_await tunnel.bytes(payload.size()) == payload);
        // A half-close travels through: the echo server ends and so does the tunnel.
        tunnel.socket.shutdown(tcp::socket::shutdown_send);
        // All echoed bytes were already consumed, so the read only returns once the tunnel closes
        // this end.
        EXPECT_EQ(co_await tunnel.rest(), "");
    });
    // The proxy must close the upstream as well; a single accept shows the tunnel used one
    // upstream connection.
    EXPECT_TRUE(waitFor([&] { return echo.open == 0; }));
    EXPECT_EQ(echo.accepted, 1);
    EXPECT_TRUE(blocked.empty());
}

TEST_F(EgressProxyTest, ChecksTunnelTargetsAndPorts) {
    EchoServer echo(loop);
    const std::string port = std::to_string(echo.port());
    startProxy({"http://localhost:" + port, "https://*.declared.test"}, resolvesTo("10.0.0.9"));
    struct Case {
        std::string target;
        bool logged;
    };
    // Ports that are 0, above 65535 or malformed are refused, and so is a missing host or port.
    // Undeclared hosts and unbracketed or mis-bracketed IPv6 are refused too. declared.test is
    // logged without a reason, so the "*." pattern does not admit the bare name before any lookup.
    // The background hosts are refused silently.
    const Case cases[] = {
        {"localhost:0", true},
        {"localhost:99999", true},
        {"localhost:123456", true},
        {"localhost:" + port + "0", true},
        {"localhost:", true},
        {"localhost:8a", true},
        {"localhost:-1", true},
        {"localhost", true},
        {":" + port, true},
        {"127.0.0.1:" + port, true},
        {"::1:" + port, true},
        {"[::1]" + port, true},
        {"[::1]:" + port, true},
        {"declared.test:443", true},
        {"evil.test:443", true},
        {"update.googleapis.com:443", false},
        {"safebrowsing.googleapis.com:443", false},
        {"redirector.gvt1.com:443", false},
        {"accounts.google.com:443", false},
        {"clients2.google.com:443", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        blocked.clear();
        run([&]() -> asio::awaitable<void> {
            auto tunnel = co_await connectToProxy();
            co_await tunnel.send("CONNECT " + c.target + " HTTP/1.1\r\n\r\n");
            EXPECT_EQ(co_await tunnel.rest(), kTunnelForbidden);
        });
        // A logged refusal is the target exactly as it was written.
        EXPECT_EQ(blocked, c.logged ? std::vector<std::string>{c.target} : std::vector<std::string>{});
    }
    // No case reached the echo server.
    EXPECT_EQ(echo.accepted, 0);
}

TEST_F(EgressProxyTest, TunnelsToTheIpv6LoopbackWhenItIsDeclared) {
    // The https origin without a port stands for port 443, which the CONNECT below names.
    startProxy({"https://[::1]"});
    run([&]() -> asio::awaitable<void> {
        auto tunnel = co_await connectToProxy();
        co_await tunnel.send("CONNECT [::1]:443 HTTP/1.1\r\n\r\n");
        // Admitted: the proxy tries the connection (nothing listens there in a test, normally).
        const auto answer = co_await tunnel.head();
        EXPECT_TRUE(answer == kTunnelEstablished || answer == kTunnelBadGateway) << answer;
    });
    EXPECT_TRUE(blocked.empty());

    // Without an IPv6 loopback the bind throws, and the rest of the test is skipped.
    std::optional<EchoServer> echo;
    try {
        echo.emplace(loop, asio::ip::address_v6::loopback());
    } catch (const boost::system::system_error&) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const std::string target = "[::1]:" + std::to_string(echo->port());
    // The first proxy is closed before startProxy replaces it.
    proxy->close();
    startProxy({"https://" + target});
    run([&]() -> asio::awaitable<void> {
        auto tunnel = co_await connectToProxy();
        // "[0:0::1]" is another spelling of ::1; its admission shows the target is compared as an
        // address, not as text.
        co_await tunnel.send("CONNECT [0:0::1]:" + std::to_string(echo->port()) + " HTTP/1.1\r\n\r\nping");
        EXPECT_EQ(co_await tunnel.head(), kTunnelEstablished);
        EXPECT_EQ(co_await tunnel.bytes(4), "ping");
    });
    EXPECT_TRUE(blocked.empty());
}

// The resolver throws for every name, so a declared name cannot be resolved.
TEST_F(EgressProxyTest, AnswersBadGatewayWhenTheUpstreamIsUnreachable) {
    const std::string port = std::to_string(closedPort());
    startProxy({"http://localhost:" + port, "https://gone.test"},
               [](const std::string&) -> std::vector<asio::ip::address> {
                   throw std::runtime_error("Name or service not known");
               });
    run([&]() -> asio::awaitable<void> {
        auto plain = co_await connectToProxy();
        co_await plain.send("GET http://localhost:" + port + "/ HTTP/1.1\r\nHost: localhost\r\n\r\n");
        // A declared target that cannot be reached is answered with 502, not refused.
        EXPECT_EQ((co_await plain.response()).result_int(), 502);
        // Covers both a connection refused on a known port and a name that does not resolve.
        for (std::string target : {"localhost:" + port, std::string("gone.test:443")}) {
            auto tunnel = co_await connectToProxy();
            co_await tunnel.send("CONNECT " + target + " HTTP/1.1\r\n\r\n");
            EXPECT_EQ(co_await tunnel.rest(), kTunnelBadGateway);
        }
        auto named = co_await connectToProxy();
        co_await named.send("GET https://gone.test/ HTTP/1.1\r\nHost: gone.test\r\n\r\n");
        EXPECT_EQ((co_await named.response()).result_int(), 502);
    });
    // Unreachable upstreams are failures, not refusals, so nothing is reported as blocked.
    EXPECT_TRUE(blocked.empty());
}

TEST_F(EgressProxyTest, CloseLeavesNoSocketOpen) {
    EchoServer echo(loop);
    HttpFixture origin([](const FixtureRequest&) {
        FixtureResponse response;
        response.body = "ok";
        return response;
    });
    const std::string tunnelTarget = "localhost:" + std::to_string(echo.port());
    const std::string page = "http://localhost:" + std::to_string(origin.port()) + "/";
    startProxy({"http://" + tunnelTarget, page});
    // Kept outside the coroutine, so the client sockets stay open after it ends and close() must
    // end them.
    std::vector<Client> clients;
    run([&]() -> asio::awaitable<void> {
        auto tunnel = co_await connectToProxy();
        co_await tunnel.send("CONNECT " + tunnelTarget + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(co_await tunnel.head(), kTunnelEstablished);
        auto keptAlive = co_await connectToProxy();
        co_await keptAlive.send("GET " + page + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        EXPECT_EQ((co_await keptAlive.response()).body(), "ok");
        // Connects but never sends a byte.
        auto silent = co_await connectToProxy();
        clients.push_back(std::move(tunnel));
        clients.push_back(std::move(keptAlive));
        clients.push_back(std::move(silent));
    });
    // Closes only once the echo server holds the tunnel's upstream connection.
    ASSERT_TRUE(waitFor([&] { return echo.open == 1; }));

    proxy->close();
    for (auto& client : clients) {
        run([&]() -> asio::awaitable<void> {
            // Each client must see its connection end, with an error and no data, rather than
            // wait.
            std::array<char, 16> byte;
            auto [end, read] = co_await client.socket.async_read_some(asio::buffer(byte),
                                                                      asio::as_tuple(asio::use_awaitable));
            EXPECT_TRUE(end) << "the proxy kept a client connection open";
            EXPECT_EQ(read, 0u);
        });
    }
    // Closing must also end the tunnel's upstream connection.
    EXPECT_TRUE(waitFor([&] { return echo.open == 0; })) << "the tunnel's upstream stayed open";
    run([&]() -> asio::awaitable<void> {
        // The listening socket is gone too, so a new connection to its port is refused.
        tcp::socket late(loop);
        auto [ec] =
            co_await late.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), proxy->port()),
                                        asio::as_tuple(asio::use_awaitable));
        EXPECT_EQ(ec, asio::error::connection_refused);
    });
}

}  // namespace
}  // namespace velkarin::node_core

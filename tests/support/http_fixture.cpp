/*
 * Serves HTTP, or HTTPS when certificates are given, on a free port of the given address, one
 * request per connection, on a background thread with its own io_context. acceptLoop spawns a
 * connection coroutine for each socket, which does the TLS handshake when needed and hands the
 * stream to serve; serve records the request, asks the test's handler for a FixtureResponse and
 * answers it whole, in chunks, or not at all. Sockets that an answer asks to keep open are stored
 * in hung so they stay open while the fixture lives. makeTestCertificates uses the openssl command
 * to create a CA and a server certificate for such a server.
 */
#include "http_fixture.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "test_support.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::testing {

namespace fs = std::filesystem;

// Names compare without regard to case, e.g. header("Content-Type") finds "content-type"; a
// missing header gives "", the same as an empty value.
std::string FixtureRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (std::equal(k.begin(), k.end(), name.begin(), name.end(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            return v;
    }
    return "";
}

TestCertificates makeTestCertificates(const fs::path& dir, const std::vector<std::string>& hostNames) {
    // All three files, plus the CA key, the request and the extension file, are written into dir.
    TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string openssl = "/usr/bin/openssl";
    auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{openssl};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = runProcess(argv);
        if (r.exitCode != 0) throw std::runtime_error("openssl failed: " + r.err);
    };
    const fs::path caKey = dir / "ca.key", csr = dir / "server.csr", ext = dir / "ext.cnf";
    // A self-signed CA valid for two days, whose key is not encrypted (-nodes).
    run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey.string(), "-out",
         c.caFile.string(), "-days", "2", "-subj", "/CN=velkarin test CA"});
    run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", c.keyFile.string(), "-out", csr.string(), "-subj",
         "/CN=localhost"});
    std::FILE* f = std::fopen(ext.c_str(), "w");
    std::string names = "subjectAltName=DNS:localhost,IP:127.0.0.1";
    for (const auto& name : hostNames) names += ",DNS:" + name;
    std::fputs((names + "\nbasicConstraints=CA:FALSE\n").c_str(), f);
    std::fclose(f);
    // The CA signs the request with the extension file; -CAcreateserial creates the serial file
    // openssl needs on a first signing.
    run({"x509", "-req", "-in", csr.string(), "-CA", c.caFile.string(), "-CAkey", caKey.string(),
         "-CAcreateserial", "-out", c.certFile.string(), "-days", "2", "-extfile", ext.string()});
    return c;
}

struct HttpFixture::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<ssl::context> tls;
    Handler handler;
    mutable std::mutex mutex;
    std::vector<FixtureRequest> seen;
    // The shared pointers keep these sockets open after their coroutines have ended.
    std::vector<std::shared_ptr<tcp::socket>> hung;
    std::thread thread;

    template <typename Stream>
    asio::awaitable<void> writeChunked(Stream& stream, const FixtureResponse& answer) {
        http::response<http::empty_body> res{static_cast<http::status>(answer.status), 11};
        for (const auto& [k, v] : answer.headers) res.set(k, v);
        // The head goes out on its own with chunked encoding; each piece is then framed as its
        // size in hex, CRLF, the data and CRLF, e.g. a 26-byte piece starts with "1a\r\n".
        res.chunked(true);
        res.keep_alive(false);
        std::ostringstream head;
        head << res.base();
        std::string text = head.str();
        auto [hec, hn] =
            co_await asio::async_write(stream, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
        (void)hn;
        if (hec) co_return;
        asio::steady_timer pause(io);
        for (const auto& piece : answer.chunks) {
            // A piece of size zero would end the body, so empty pieces are skipped.
            if (piece.empty()) continue;
            // A 3 ms pause before each chunk spaces the pieces out in time for the client.
            pause.expires_after(std::chrono::milliseconds(3));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            std::ostringstream size;
            size << std::hex << piece.size();
            text = size.str() + "\r\n" + piece + "\r\n";
            auto [ec, n] =
                co_await asio::async_write(stream, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
            (void)n;
            if (ec) co_return;
        }
        // With stallAfterChunks the closing zero-size chunk is never sent, so the body never ends.
        if (answer.stallAfterChunks) co_return;
        text = "0\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    }

    template <typename Stream>
    asio::awaitable<void> serve(Stream& stream, std::shared_ptr<tcp::socket> raw) {
        // One request per connection: answers carry "connection: close".
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        auto [ec, n] = co_await http::async_read(stream, buffer, req, asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (ec) co_return;
        // The headers are added below in the order received, duplicates included.
        FixtureRequest r{std::string(req.method_string()), std::string(req.target()), {}, req.body()};
        for (const auto& h : req)
            r.headers.emplace_back(std::string(h.name_string()), std::string(h.value()));
        {
            std::lock_guard lock(mutex);
            seen.push_back(r);
        }
        // The request is recorded before the handler runs, so requests() already lists it while
        // the handler works.
        FixtureResponse answer = handler(r);
        // hang sends nothing and keeps the socket; drop sends nothing and lets the socket close
        // when raw is released.
        if (answer.hang) {
            std::lock_guard lock(mutex);
            hung.push_back(raw);
            co_return;
        }
        if (answer.drop) co_return;
        if (!answer.chunks.empty()) {
            co_await writeChunked(stream, answer);
            if (answer.stallAfterChunks) {
                std::lock_guard lock(mutex);
                hung.push_back(raw);
            }
            co_return;
        }
        http::response<http::string_body> res{static_cast<http::status>(answer.status), 11};
        for (const auto& [k, v] : answer.headers) res.set(k, v);
        res.body() = answer.body;
        // With holdOpen no Content-Length is set and the connection stays open in hung, so the end
        // of the body is never signalled to the client.
        res.keep_alive(answer.holdOpen);
        if (!answer.holdOpen) res.prepare_payload();
        co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
        if (answer.holdOpen) {
            std::lock_guard lock(mutex);
            hung.push_back(raw);
        }
    }

    asio::awaitable<void> connection(tcp::socket socket) {
        // Shared so that serve can put the socket into hung and keep it past this coroutine.
        auto raw = std::make_shared<tcp::socket>(std::move(socket));
        if (!tls) {
            co_await serve(*raw, raw);
        } else {
            // The TLS stream only refers to the socket; a failed handshake ends the connection
            // before any request is recorded.
            ssl::stream<tcp::socket&> stream(*raw, *tls);
            auto [ec] = co_await stream.async_handshake(ssl::stream_base::server,
                                                        asio::as_tuple(asio::use_awaitable));
            if (!ec) co_await serve(stream, raw);
        }
    }

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            // An accept error ends the loop, and no further connections are taken.
            if (ec) co_return;
            asio::co_spawn(io, connection(std::move(socket)), asio::detached);
        }
    }
};

HttpFixture::HttpFixture(Handler handler, std::optional<TestCertificates> tls, const std::string& address)
    : impl_(std::make_unique<Impl>()) {
    impl_->handler = std::move(handler);
    if (tls) {
        impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(tls->certFile.string());
        impl_->tls->use_private_key_file(tls->keyFile.string(), ssl::context::pem);
    }
    // Port 0 lets the system choose; port() and origin() read the chosen port back from the
    // acceptor.
    const tcp::endpoint ep(asio::ip::make_address(address), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    // The thread captures this, and the destructor stops and joins it before impl_ is destroyed.
    impl_->thread = std::thread([this] { impl_->io.run(); });
}

HttpFixture::~HttpFixture() {
    // stop makes io.run return even while coroutines and hung sockets are pending; they are
    // destroyed with the Impl.
    impl_->io.stop();
    impl_->thread.join();
}

unsigned short HttpFixture::port() const {
    return impl_->acceptor.local_endpoint().port();
}

std::string HttpFixture::origin() const {
    const auto ep = impl_->acceptor.local_endpoint();
    return std::string(impl_->tls ? "https" : "http") + "://" + ep.address().to_string() + ":" +
           std::to_string(ep.port());
}

std::vector<FixtureRequest> HttpFixture::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seen;
}

}  // namespace velkarin::testing

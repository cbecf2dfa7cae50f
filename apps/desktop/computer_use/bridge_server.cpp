#include "computer_use/bridge_server.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <variant>

#include "computer_use/bridge_routes.hpp"
#include "computer_use/platform_driver/platform_driver.hpp"
#include "computer_use/platform_driver/screen_capture.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop {

namespace {

using namespace asio::experimental::awaitable_operators;

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// One read of at most a chunk; nothing when it timed out, failed or the peer closed.
asio::awaitable<std::optional<size_t>> read_chunk(tcp::socket& socket,
                                                  std::array<char, kBridgeReadChunk>& chunk,
                                                  std::chrono::milliseconds limit) {
    asio::steady_timer timer(socket.get_executor());
    timer.expires_after(limit);
    auto outcome = co_await (socket.async_read_some(asio::buffer(chunk), kAwait) || timer.async_wait(kAwait));
    if (outcome.index() != 0) co_return std::nullopt;
    const auto [ec, n] = std::get<0>(outcome);
    if (ec || n == 0) co_return std::nullopt;
    co_return n;
}

BridgeAnswer ok_answer(const common::json::value& body) {
    return {200, "OK", common::stringifyJson(body)};
}

BridgeAnswer failure_answer(unsigned status, std::string_view reason, std::string_view message) {
    return {status, std::string(reason), failure_body(message)};
}

// Runs `job` (returning a BridgeAnswer) on the blocking pool; a job that throws is answered 500.
template <typename Job>
asio::awaitable<BridgeAnswer> on_blocking(asio::any_io_executor blocking, Job job) {
    auto task = [job = std::move(job)]() -> asio::awaitable<BridgeAnswer> { co_return job(); };
    try {
        co_return co_await asio::co_spawn(blocking, std::move(task), asio::use_awaitable);
    } catch (const std::exception& e) {
        co_return failure_answer(500, "Internal Server Error", e.what());
    }
}

asio::awaitable<BridgeAnswer> carry_out(BridgeRoute route, std::shared_ptr<ComputerUse> cu,
                                        asio::any_io_executor blocking) {
    if (std::holds_alternative<RouteHealth>(route))
        co_return ok_answer({{"ok", true}, {"service", cu_texts::kService}});
    if (auto* open = std::get_if<RouteOpenUrl>(&route)) {
        if (auto opened = platform_driver::open_external_url(*cu->driver, open->url); !opened)
            co_return failure_answer(400, "Bad Request", opened.message());
        co_return ok_answer({{"ok", true}, {"opened", open->url}});
    }
    if (std::holds_alternative<RouteScreenshot>(route)) {
        auto capture = [cu] {
            auto shot = platform_driver::capture_screenshot(*cu->driver);
            if (!shot) return failure_answer(500, "Internal Server Error", shot.message());
            return ok_answer(to_json(*shot));
        };
        co_return co_await on_blocking(blocking, std::move(capture));
    }
    if (auto* act = std::get_if<RouteDesktopAct>(&route)) {
        auto action = [cu, request = std::move(act->request)] {
            auto done = execute_desktop_action(*cu, request);
            if (!done) return failure_answer(400, "Bad Request", done.message());
            return ok_answer(to_json(*done));
        };
        co_return co_await on_blocking(blocking, std::move(action));
    }
    const auto& failure = std::get<RouteFailure>(route);
    co_return failure_answer(failure.status, "Error", failure.message);
}

// The answer for a request once its bytes are in, or nothing when the connection ends silently.
asio::awaitable<std::optional<BridgeAnswer>> serve(tcp::socket& socket, std::shared_ptr<ComputerUse> cu,
                                                   asio::any_io_executor blocking, std::string token,
                                                   BridgeOptions options) {
    BridgeRequestReader reader(std::move(token));
    std::array<char, kBridgeReadChunk> chunk;
    ReadStep step = ReadStep::NeedHeader;
    while (step == ReadStep::NeedHeader) {
        const auto n = co_await read_chunk(socket, chunk, options.read_limit);
        if (!n) co_return std::nullopt;
        step = reader.feed(std::string_view(chunk.data(), *n));
    }
    while (step == ReadStep::NeedBody) {
        const auto n = co_await read_chunk(socket, chunk, options.read_limit);
        if (!n) {
            reader.end_body();
            break;
        }
        step = reader.feed(std::string_view(chunk.data(), *n));
    }
    switch (reader.step()) {
        case ReadStep::HeaderTooLarge:
            co_return header_too_large_answer();
        case ReadStep::Unauthorized:
            co_return unauthorized_answer();
        case ReadStep::BodyTooLarge:
            co_return body_too_large_answer();
        default:
            break;
    }
    auto route = route_http_request(reader.head().method, reader.head().path, reader.body());
    co_return co_await carry_out(std::move(route), std::move(cu), std::move(blocking));
}

// Shortages that pass: the loop waits a moment and accepts again.
bool passing_accept_failure(const boost::system::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == asio::error::no_descriptors ||
           ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
           ec == boost::system::errc::too_many_files_open_in_system || ec == asio::error::interrupted ||
           ec == boost::system::errc::protocol_error;
}

asio::awaitable<void> accept_loop(tcp::acceptor acceptor, std::shared_ptr<ComputerUse> cu,
                                  asio::any_io_executor blocking, std::string token, BridgeOptions options) {
    const auto runtime = acceptor.get_executor();
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(runtime), kAwait);
        if (ec) {
            if (!passing_accept_failure(ec)) co_return;
            asio::steady_timer pause(runtime, std::chrono::milliseconds(100));
            co_await pause.async_wait(kAwait);
            continue;
        }
        const auto strand = socket.get_executor();
        asio::co_spawn(strand, handle_bridge_conn(cu, blocking, std::move(socket), token, options),
                       asio::detached);
    }
}

}  // namespace

common::Result<std::string> generate_bridge_token() {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(std::fopen("/dev/urandom", "rb"), std::fclose);
    if (!source) return common::fail(std::strerror(errno));
    unsigned char bytes[32];
    if (std::fread(bytes, 1, sizeof bytes, source.get()) != sizeof bytes)
        return common::fail(std::ferror(source.get()) ? std::strerror(errno) : "unexpected end of file");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

common::Result<BridgeInfo> start_bridge_server(asio::any_io_executor runtime, asio::any_io_executor blocking,
                                               std::shared_ptr<ComputerUse> cu, BridgeOptions options) {
    auto token = generate_bridge_token();
    if (!token) return token.error();
    tcp::acceptor acceptor(runtime);
    boost::system::error_code ec;
    const tcp::endpoint wanted(asio::ip::make_address_v4("127.0.0.1"), 0);
    if (acceptor.open(wanted.protocol(), ec); !ec) acceptor.bind(wanted, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return common::fail(std::string(cu_texts::kCannotListen) + ec.message());
    if (acceptor.non_blocking(true, ec); ec)
        return common::fail(std::string(cu_texts::kCannotSetNonblocking) + ec.message());
    const auto bound = acceptor.local_endpoint(ec);
    if (ec) return common::fail(ec.message());
    BridgeInfo info{"http://" + bound.address().to_string() + ":" + std::to_string(bound.port()), *token};
    asio::co_spawn(runtime,
                   accept_loop(std::move(acceptor), std::move(cu), std::move(blocking), *token, options),
                   asio::detached);
    return info;
}

asio::awaitable<void> handle_bridge_conn(std::shared_ptr<ComputerUse> cu, asio::any_io_executor blocking,
                                         tcp::socket socket, std::string token, BridgeOptions options) {
    std::optional<BridgeAnswer> answer;
    try {
        answer = co_await serve(socket, std::move(cu), std::move(blocking), std::move(token), options);
    } catch (const std::exception& e) {
        answer = failure_answer(500, "Internal Server Error", e.what());
    }
    if (answer) co_await write_http_json(socket, answer->status, answer->reason, answer->body);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

asio::awaitable<void> write_http_json(tcp::socket& socket, unsigned status, std::string_view reason,
                                      std::string_view body) {
    const std::string head = http_json_head(status, reason, body.size());
    auto [head_error, head_written] = co_await asio::async_write(socket, asio::buffer(head), kAwait);
    if (head_error) co_return;
    (void)head_written;
    (void)co_await asio::async_write(socket, asio::buffer(body.data(), body.size()), kAwait);
}

}  // namespace velkarin::desktop

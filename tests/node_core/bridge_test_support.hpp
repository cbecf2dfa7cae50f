#pragma once
// Helpers for the bridge tests: running a coroutine on the test's own event loop (where the bridge
// under test lives) and raw HTTP exchanges with it over real loopback sockets.
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "velkarin/common/asio.hpp"

namespace velkarin::testing {

//! An event loop on its own thread, where the bridge under test lives; the test thread hands it
//! work and waits for the outcome, so stand-ins on other threads can talk to the bridge meanwhile.
class LoopThread {
  public:
    LoopThread() : guard_(asio::make_work_guard(io)), thread_([this] { io.run(); }) {}
    ~LoopThread() {
        guard_.reset();
        asio::post(io, [this] { io.stop(); });
        thread_.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    //! Starts `work` on the loop; the future holds its value (the optional is only there because
    //! the future's value must be default-constructible).
    template <typename T>
    std::future<std::optional<T>> spawn(asio::awaitable<T> work) {
        return asio::co_spawn(io, wrap(std::move(work)), asio::use_future);
    }
    //! Runs `work` on the loop and waits for its value.
    template <typename T>
    T run(asio::awaitable<T> work) {
        auto done = spawn(std::move(work));
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            throw std::runtime_error("the loop work did not finish");
        return std::move(*done.get());
    }
    //! Calls `fn` on the loop and waits for its value.
    template <typename Fn>
    auto call(Fn fn) {
        using T = decltype(fn());
        return run(invoke<T>(std::move(fn)));
    }

    asio::io_context io;

  private:
    template <typename T>
    static asio::awaitable<std::optional<T>> wrap(asio::awaitable<T> work) {
        co_return co_await std::move(work);
    }
    template <typename T, typename Fn>
    static asio::awaitable<T> invoke(Fn fn) {
        co_return fn();
    }

    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

using RawAnswer = http::response<http::string_body>;

//! Sends `raw` (a whole HTTP request as bytes) to 127.0.0.1:`port` and reads one answer; an answer
//! that is not HTTP leaves the status 0.
inline asio::awaitable<RawAnswer> rawExchange(unsigned short port, std::string raw) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    stream.expires_after(std::chrono::seconds(20));
    auto [ec] = co_await stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                                              asio::as_tuple(asio::use_awaitable));
    RawAnswer answer;
    answer.result(0u);  // stays 0 when nothing answers
    if (ec) co_return answer;
    std::tie(ec, std::ignore) =
        co_await asio::async_write(stream, asio::buffer(raw), asio::as_tuple(asio::use_awaitable));
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    std::tie(ec, std::ignore) =
        co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (!ec || parser.is_header_done()) answer = parser.release();
    co_return answer;
}

//! A request with `content-length` set from `body`, the given extra header lines ("name: value\r\n").
inline std::string rawRequest(const std::string& method, const std::string& target,
                              const std::string& body = "", const std::string& headers = "") {
    std::string out = method + " " + target + " HTTP/1.1\r\nhost: 127.0.0.1\r\n" + headers;
    if (!body.empty() || method == "POST") out += "content-length: " + std::to_string(body.size()) + "\r\n";
    return out + "connection: close\r\n\r\n" + body;
}

}  // namespace velkarin::testing

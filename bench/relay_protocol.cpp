// How fast automation-protocol calls pass through the bot browser's relay.
//
// A stand-in browser server (a WebSocket echo of ~200-byte JSON answers, on its own thread) is
// reached by a bot client (its own thread) either directly or through the relay running on a third
// thread, as the node's event loop. Two measures, each as calls per second through the relay
// against direct, median of several alternating runs:
//  1. round trips: one call, wait for its answer, the next (a bot doing page.evaluate in a loop);
//  2. bursts: 100 calls written, then their 100 answers read.
// The stand-in answers instantly, so the relay's share of each call is as large as it can get; with
// a real browser its work per call comes on top of both. Every answer is checked for its call's id.
// Prints the rates, the ratios to direct and to a plain TCP forwarder, and the relay's own time
// per call beyond the forwarder's.
//
// It has no target of its own: the relay's target (at least 1/2 of straight) is about a real bot on
// a real browser and is measured by run_bot_relay.sh. Against a stand-in that answers instantly,
// one call at a time crosses two hops instead of one, so even the plain forwarder stays near 1/2;
// what this shows is what the relay adds to a forwarder.
//
//   bench_relay_protocol [--calls N] [--runs N]     (run it pinned: taskset -c 4,5 ...)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bots/relay.hpp"
#include "velkarin/common/asio.hpp"

namespace {

namespace asio = velkarin::asio;
namespace beast = velkarin::beast;
namespace websocket = velkarin::websocket;
using tcp = velkarin::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kBurst = 100;

// A call as the automation client writes it (about 200 bytes).
std::string callText(uint64_t id) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"guid":"frame@7c1e0b9d4f2a","method":"evaluateExpression","params":{"expression":"() => document.querySelector('h1').textContent","isFunction":true,"arg":{"value":{"v":"undefined"},"handles":[]}}})";
}

// The answer the stand-in gives (about 200 bytes), carrying the call's id.
std::string answerText(std::string_view id) {
    return R"({"id":)" + std::string(id) +
           R"(,"result":{"value":{"s":"Merhaba dünya, bu bir sayfa başlığıdır ve biraz uzundur; sayfa: https://example.com/urunler?kategori=kitap&sayfa=3"}},"log":[]})";
}

// The id of a call, found without parsing (the stand-in must cost as little as possible).
std::string_view idOf(std::string_view text) {
    const size_t start = text.find(':') + 1;
    return text.substr(start, text.find(',', start) - start);
}

// The stand-in browser server: answers every message of every connection, one connection at a time.
class EchoServer {
  public:
    EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        // A blocking accept does not notice its acceptor closing: wake it with one last connection.
        stopping_ = true;
        boost::system::error_code ec;
        tcp::socket wake(io_);
        wake.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    std::string url() const {
        return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/pw";
    }

  private:
    void serve() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            socket.set_option(tcp::no_delay(true), ec);
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.auto_fragment(false);
            ws.accept(ec);
            beast::flat_buffer buffer;
            while (!ec) {
                ws.read(buffer, ec);
                if (ec) break;
                const std::string answer =
                    answerText(idOf({static_cast<const char*>(buffer.data().data()), buffer.size()}));
                buffer.consume(buffer.size());
                ws.write(asio::buffer(answer), ec);
            }
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// The node's event loop with a relay started on it per run.
class RelayLoop {
  public:
    RelayLoop() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    ~RelayLoop() {
        guard_.reset();
        thread_.join();
    }

    std::shared_ptr<velkarin::node_core::ProtocolRelay> start(const std::string& target) {
        std::promise<std::shared_ptr<velkarin::node_core::ProtocolRelay>> started;
        asio::post(io_, [&] {
            auto relay = velkarin::node_core::startProtocolRelay(io_.get_executor(), {target, {}});
            if (!relay) throw std::runtime_error(relay.message());
            started.set_value(*relay);
        });
        return started.get_future().get();
    }

    void close(std::shared_ptr<velkarin::node_core::ProtocolRelay> relay) {
        std::promise<void> done;
        asio::post(io_, [&] {
            relay->close();
            done.set_value();
        });
        done.get_future().get();
    }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// The least any relay costs: a plain TCP forwarder on the same kind of loop, copying bytes both
// ways without reading the WebSocket frames. Serves one connection per start().
class ByteForwarder {
  public:
    explicit ByteForwarder(uint16_t targetPort)
        : target_(asio::ip::address_v4::loopback(), targetPort),
          acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)),
          guard_(asio::make_work_guard(io_)),
          thread_([this] { io_.run(); }) {}
    ~ByteForwarder() {
        asio::post(io_, [this] { acceptor_.close(); });
        guard_.reset();
        thread_.join();
    }

    //! The address to connect to; the next connection is forwarded.
    std::string start() {
        asio::co_spawn(io_, forwardOne(), asio::detached);
        return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/pw";
    }

  private:
    asio::awaitable<void> forwardOne() {
        auto [ec, bot] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        tcp::socket browser(io_);
        co_await browser.async_connect(target_, asio::use_awaitable);
        bot.set_option(tcp::no_delay(true));
        browser.set_option(tcp::no_delay(true));
        using namespace asio::experimental::awaitable_operators;
        co_await (copy(bot, browser) || copy(browser, bot));
    }

    static asio::awaitable<void> copy(tcp::socket& from, tcp::socket& to) {
        std::vector<char> buffer(65536);
        for (;;) {
            auto [ec, n] =
                co_await from.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            auto [writeError, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n),
                                                                    asio::as_tuple(asio::use_awaitable));
            if (writeError) co_return;
        }
    }

    asio::io_context io_;
    tcp::endpoint target_;
    tcp::acceptor acceptor_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// Calls per second of a bot client at `url`: `calls` calls, one at a time or in bursts.
double callsPerSecond(const std::string& url, int calls, bool bursts) {
    const std::string rest = url.substr(5);
    const std::string hostPort = rest.substr(0, rest.find('/'));
    asio::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(
        tcp::endpoint(asio::ip::address_v4::loopback(),
                      static_cast<uint16_t>(std::stoi(hostPort.substr(hostPort.find(':') + 1)))));
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.auto_fragment(false);
    ws.handshake(hostPort, rest.substr(hostPort.size()));
    beast::flat_buffer buffer;
    auto readAnswer = [&](uint64_t id) {
        ws.read(buffer);
        const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
        if (idOf(text) != std::to_string(id))
            throw std::runtime_error("answer out of order: " + std::string(text));
        buffer.consume(buffer.size());
    };

    const auto start = Clock::now();
    const int step = bursts ? kBurst : 1;
    for (int done = 0; done < calls; done += step) {
        for (int i = 0; i < step; ++i) ws.write(asio::buffer(callText(done + i)));
        for (int i = 0; i < step; ++i) readAnswer(done + i);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ws.close(websocket::close_code::normal);
    return calls / seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run(int calls, int runs) {
    EchoServer server;
    RelayLoop loop;
    ByteForwarder forwarder(server.port());
    for (const bool bursts : {false, true}) {
        std::vector<double> direct, relayed, forwarded;
        for (int r = 0; r < runs; ++r) {
            direct.push_back(callsPerSecond(server.url(), calls, bursts));
            forwarded.push_back(callsPerSecond(forwarder.start(), calls, bursts));
            auto relay = loop.start(server.url());
            relayed.push_back(callsPerSecond(relay->endpoint(), calls, bursts));
            loop.close(relay);
        }
        const double d = median(direct), p = median(relayed), f = median(forwarded);
        std::cout << (bursts ? "bursts of 100" : "round trips  ") << ": direct " << static_cast<long>(d)
                  << " calls/s, through the relay " << static_cast<long>(p) << " calls/s, ratio " << p / d
                  << " (a plain TCP forwarder: " << static_cast<long>(f) << " calls/s, ratio " << f / d
                  << "); the relay's own time beyond the forwarder's: " << (1e6 / p - 1e6 / f)
                  << " us per call\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int calls = 20000, runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--calls")
            calls = std::max(kBurst, std::stoi(argv[i + 1]) / kBurst * kBurst);
        else if (flag == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
        else {
            std::cerr << "usage: bench_relay_protocol [--calls N] [--runs N]\n";
            return 2;
        }
    }
    try {
        return run(calls, runs);
    } catch (const std::exception& e) {
        std::cerr << "bench_relay_protocol: " << e.what() << "\n";
        return 2;
    }
}

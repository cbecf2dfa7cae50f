// How fast the bot browser's egress proxy streams a large download, and in how much memory.
//
// A loopback origin serves a body of --mib MiB (default 256) from one fixed buffer. A client
// downloads it three ways in the same run, each --runs times (default 5, median taken):
//  1. direct from the origin (the baseline);
//  2. through the proxy as a plain request (absolute address in the request line);
//  3. through a CONNECT tunnel of the proxy, with the same request sent inside the tunnel.
// The proxy runs on its own event loop thread, as in the node; the origin and the client are plain
// blocking sockets on their own threads. Every body byte is counted, and the first bytes of each
// chunk are checked against the origin's pattern, so a short or garbled stream cannot pass.
// Prints the rates, the ratios to direct, the process's peak resident size above its size before
// the proxied downloads, and one PASS or FAIL line per target:
//   - plain and tunnel each reach at least 1/2 of the direct rate;
//   - the peak grows by at most 64 MiB (the body is streamed, never held).
// Exits 1 on a FAIL.
//
//   bench_proxy_download [--mib N] [--runs N]      (bench/proxy_download.sh builds and runs it pinned)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bots/egress_proxy.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace {

namespace asio = velkarin::asio;
using velkarin::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kPieceBytes = 1u << 20;
constexpr size_t kClientChunkBytes = 256u << 10;

char patternByte(size_t offset) {
    return static_cast<char>('a' + offset % 26);
}

// Serves every connection one response of `bodyBytes` bytes, then closes it.
class Origin {
  public:
    explicit Origin(uint64_t bodyBytes)
        : bodyBytes_(bodyBytes), acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        piece_.resize(kPieceBytes);
        for (size_t i = 0; i < piece_.size(); ++i) piece_[i] = patternByte(i);
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~Origin() {
        // A blocking accept wakes for a connection, not for a close from another thread.
        stopping_ = true;
        boost::system::error_code ignored;
        tcp::socket wake(io_);
        wake.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_), ignored);
        thread_.join();
        for (auto& t : connections_) t.join();
    }
    uint16_t port() const { return port_; }

  private:
    void acceptLoop() {
        for (;;) {
            boost::system::error_code ec;
            tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec || stopping_) return;
            connections_.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
        }
    }
    void serve(tcp::socket socket) {
        boost::system::error_code ec;
        std::string head;
        asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", ec);
        if (ec) return;
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(bodyBytes_) + "\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(reply), ec);
        // Byte i of the body is byte i % 1 MiB of the piece: the client checks each chunk it reads
        // against the offset it starts at.
        for (uint64_t sent = 0; sent < bodyBytes_ && !ec;) {
            const size_t offset = sent % kPieceBytes;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceBytes - offset, bodyBytes_ - sent));
            asio::write(socket, asio::buffer(piece_.data() + offset, n), ec);
            sent += n;
        }
        socket.shutdown(tcp::socket::shutdown_both, ec);
    }

    uint64_t bodyBytes_;
    std::atomic<bool> stopping_ = false;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    uint16_t port_ = acceptor_.local_endpoint().port();
    std::vector<char> piece_;
    std::thread thread_;
    std::vector<std::thread> connections_;
};

// The proxy on an event loop thread of its own.
class ProxyThread {
  public:
    explicit ProxyThread(std::vector<std::string> sites) {
        velkarin::node_core::EgressProxyOptions options;
        options.sites = std::move(sites);
        options.onBlocked = [](const std::string& what) { std::cerr << "blocked: " << what << "\n"; };
        options.workers = workers_;
        auto started = velkarin::node_core::startEgressProxy(io_.get_executor(), std::move(options));
        if (!started) throw std::runtime_error(started.message());
        proxy_ = *started;
        port_ = proxy_->port();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~ProxyThread() {
        asio::post(io_, [this] {
            proxy_->close();
            proxy_.reset();
            work_.reset();
        });
        thread_.join();
    }
    uint16_t port() const { return port_; }

  private:
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    std::shared_ptr<velkarin::common::WorkerPool> workers_ =
        std::make_shared<velkarin::common::WorkerPool>(1);
    std::shared_ptr<velkarin::node_core::EgressProxy> proxy_;
    uint16_t port_ = 0;
    std::thread thread_;
};

enum class Route { Direct, Plain, Tunnel };

// Downloads the body once; returns its rate in MiB/s.
double download(Route route, uint16_t originPort, uint16_t proxyPort, uint64_t bodyBytes) {
    asio::io_context io;
    tcp::socket socket(io);
    const auto loopback = asio::ip::address_v4::loopback();
    const std::string hostPort = "localhost:" + std::to_string(originPort);
    const auto start = Clock::now();
    socket.connect(tcp::endpoint(loopback, route == Route::Direct ? originPort : proxyPort));
    std::string pending;
    auto readHead = [&] {
        const size_t n = asio::read_until(socket, asio::dynamic_buffer(pending), "\r\n\r\n");
        std::string head = pending.substr(0, n);
        pending.erase(0, n);
        if (head.rfind("HTTP/1.1 200", 0) != 0) throw std::runtime_error("unexpected answer: " + head);
    };
    if (route == Route::Tunnel) {
        asio::write(socket,
                    asio::buffer("CONNECT " + hostPort + " HTTP/1.1\r\nHost: " + hostPort + "\r\n\r\n"));
        readHead();
    }
    const std::string target = route == Route::Plain ? "http://" + hostPort + "/bytes" : "/bytes";
    asio::write(socket, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: " + hostPort + "\r\n\r\n"));
    readHead();

    uint64_t received = pending.size();
    std::vector<char> chunk(kClientChunkBytes);
    boost::system::error_code ec;
    while (received < bodyBytes && !ec) {
        const size_t n = socket.read_some(asio::buffer(chunk), ec);
        if (n > 0 && chunk[0] != patternByte(received % kPieceBytes))
            throw std::runtime_error("body garbled at byte " + std::to_string(received));
        received += n;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (received != bodyBytes)
        throw std::runtime_error("body cut at " + std::to_string(received) + " of " +
                                 std::to_string(bodyBytes));
    return static_cast<double>(bodyBytes) / (1u << 20) / seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t mib = 256;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--mib")
            mib = std::stoull(argv[i + 1]);
        else if (flag == "--runs")
            runs = std::max(1, std::stoi(argv[i + 1]));
    }
    const uint64_t bodyBytes = mib << 20;
    try {
        Origin origin(bodyBytes);
        ProxyThread proxy({"http://localhost:" + std::to_string(origin.port())});
        std::vector<double> direct, plain, tunnel;
        download(Route::Direct, origin.port(), proxy.port(), bodyBytes);  // warm-up
        const long baseKiB = statusKiB("VmRSS");
        long peakKiB = 0;
        // Interleaved, so a change in the machine's load touches all three alike.
        for (int run = 0; run < runs; ++run) {
            direct.push_back(download(Route::Direct, origin.port(), proxy.port(), bodyBytes));
            plain.push_back(download(Route::Plain, origin.port(), proxy.port(), bodyBytes));
            tunnel.push_back(download(Route::Tunnel, origin.port(), proxy.port(), bodyBytes));
            peakKiB = std::max(peakKiB, statusKiB("VmHWM"));
        }
        const double directRate = median(direct), plainRate = median(plain), tunnelRate = median(tunnel);
        const double growthMiB = static_cast<double>(std::max(0L, peakKiB - baseKiB)) / 1024.0;
        std::printf("download %llu MiB, %d runs each (median)\n", static_cast<unsigned long long>(mib), runs);
        std::printf("direct          %8.1f MiB/s\n", directRate);
        std::printf("proxy plain     %8.1f MiB/s  ratio %.2f\n", plainRate, plainRate / directRate);
        std::printf("proxy CONNECT   %8.1f MiB/s  ratio %.2f\n", tunnelRate, tunnelRate / directRate);
        std::printf("peak resident   +%.1f MiB above the size before the downloads\n", growthMiB);
        bool ok = true;
        auto verdict = [&ok](bool pass, const char* what) {
            std::printf("%s %s\n", pass ? "PASS" : "FAIL", what);
            ok = ok && pass;
        };
        verdict(plainRate >= directRate / 2, "plain requests at least 1/2 of direct");
        verdict(tunnelRate >= directRate / 2, "CONNECT tunnels at least 1/2 of direct");
        verdict(growthMiB <= 64, "peak resident size grows by at most 64 MiB");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_proxy_download: %s\n", e.what());
        return 1;
    }
}

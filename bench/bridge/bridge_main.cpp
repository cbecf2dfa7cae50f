// The desktop bridge under load, against a minimal Asio server in the same process that reads a
// request head and answers the same bytes the bridge answers to /health:
//   - 2000 sequential authorised GET /health requests, each on its own connection, to each server
//     (in alternating blocks of 200): requests per second and their ratio (target: the bridge at
//     least half the baseline);
//   - 200 connections at once, all answered;
//   - the process's resident memory before and after a second round of both (target: flat, grown
//     by at most 2 MiB once the first round has warmed the allocator).
// Prints one RESULT line: "RESULT bridge ratio=<r> concurrent=<n>/200 rss_growth_kib=<k> ok|missed".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/idle_tools.hpp"
#include "computer_use/bridge_server.hpp"
#include "connection/proc_memory.hpp"

using namespace velkarin;
using namespace velkarin::desktop;

namespace {

constexpr int kSequential = 2000;
constexpr int kConcurrent = 200;
constexpr int kBlocks = 10;

// The baseline: read until the blank line, write the fixed answer, close.
asio::awaitable<void> baseline_conn(tcp::socket socket, std::string answer) {
    std::string buffer;
    char chunk[2048];
    for (;;) {
        auto [ec, n] =
            co_await socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
        if (ec || n == 0) co_return;
        buffer.append(chunk, n);
        if (buffer.find("\r\n\r\n") != std::string::npos) break;
    }
    (void)co_await asio::async_write(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> baseline_accept(tcp::acceptor& acceptor, std::string answer) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        asio::co_spawn(acceptor.get_executor(), baseline_conn(std::move(socket), answer), asio::detached);
    }
}

// One request on a fresh blocking connection; true when a 200 came back.
bool one_request(unsigned short port, const std::string& request) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    if (ec) return false;
    asio::write(socket, asio::buffer(request), ec);
    if (ec) return false;
    std::string answer;
    char chunk[4096];
    for (;;) {
        const size_t n = socket.read_some(asio::buffer(chunk), ec);
        if (ec) break;
        answer.append(chunk, n);
    }
    return answer.starts_with("HTTP/1.1 200 ");
}

double sequential_rate(unsigned short port, const std::string& request, int count, int& failures) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!one_request(port, request)) ++failures;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return count / took.count();
}

// The two servers take turns in blocks, so that a busy machine slows both alike; the rates are the
// medians of the blocks.
std::pair<double, double> alternating_rates(unsigned short baseline, unsigned short bridge,
                                            const std::string& request, int& failures) {
    std::vector<double> base_rates, bridge_rates;
    for (int block = 0; block < kBlocks; ++block) {
        base_rates.push_back(sequential_rate(baseline, request, kSequential / kBlocks, failures));
        bridge_rates.push_back(sequential_rate(bridge, request, kSequential / kBlocks, failures));
    }
    std::sort(base_rates.begin(), base_rates.end());
    std::sort(bridge_rates.begin(), bridge_rates.end());
    return {base_rates[kBlocks / 2], bridge_rates[kBlocks / 2]};
}

int concurrent_answered(unsigned short port, const std::string& request) {
    std::vector<std::future<bool>> all;
    for (int i = 0; i < kConcurrent; ++i)
        all.push_back(std::async(std::launch::async, [&] { return one_request(port, request); }));
    int answered = 0;
    for (auto& f : all) answered += f.get() ? 1 : 0;
    return answered;
}

}  // namespace

int main() {
    asio::thread_pool runtime(2), blocking(2), baseline_pool(2);
    auto cu =
        std::make_shared<ComputerUse>(ComputerUse{std::make_shared<desktop::bench_tools::IdleBackend>(),
                                                  std::make_shared<desktop::bench_tools::IdleOverlay>()});
    auto bridge = start_bridge_server(runtime.get_executor(), blocking.get_executor(), cu);
    if (!bridge) {
        std::fprintf(stderr, "the bridge did not start: %s\n", bridge.message().c_str());
        return 2;
    }
    const auto bridge_port =
        static_cast<unsigned short>(std::stoi(bridge->url.substr(bridge->url.rfind(':') + 1)));
    const std::string body = R"({"ok":true,"service":"velkarin-desktop"})";
    const std::string answer = http_json_head(200, "OK", body.size()) + body;
    tcp::acceptor acceptor(baseline_pool, {asio::ip::make_address_v4("127.0.0.1"), 0});
    const auto baseline_port = acceptor.local_endpoint().port();
    asio::co_spawn(baseline_pool, baseline_accept(acceptor, answer), asio::detached);

    const std::string request =
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + bridge->token + "\r\n\r\n";
    int failures = 0;
    // The first round warms both servers and the allocator; the second is measured.
    (void)alternating_rates(baseline_port, bridge_port, request, failures);
    (void)concurrent_answered(bridge_port, request);
    const auto before = bench::sampleMemory(::getpid());

    const auto [baseline_rate, bridge_rate] =
        alternating_rates(baseline_port, bridge_port, request, failures);
    const int answered = concurrent_answered(bridge_port, request);
    const auto after = bench::sampleMemory(::getpid());
    const int64_t growth = before && after ? after->vmRssKib - before->vmRssKib : -1;

    const double ratio = bridge_rate / baseline_rate;
    const bool ok = ratio >= 0.5 && answered == kConcurrent && failures == 0 && growth >= 0 && growth <= 2048;
    std::printf("baseline: %.0f requests/s\nbridge:   %.0f requests/s\n", baseline_rate, bridge_rate);
    std::printf("RESULT bridge ratio=%.2f concurrent=%d/%d rss_growth_kib=%lld failures=%d %s\n", ratio,
                answered, kConcurrent, static_cast<long long>(growth), failures, ok ? "ok" : "missed");
    acceptor.close();
    runtime.stop();
    baseline_pool.stop();
    runtime.join();
    baseline_pool.join();
    blocking.join();
    return ok ? 0 : 1;
}

// `ping` -> `pong` round trips per second between a panel and the real device node over loopback,
// against a minimal Beast WebSocket echo pair measured in the same run.
//
// One panel side (this process's main event loop) holds two connections: one to an echo client on
// a thread of this process, one to `velkarin-node run` started as a child. Both are sent the same
// {"t":"ping"} frame and timed over the same number of sequential round trips; the rounds
// alternate between the two so that a slow patch of the machine hits both. The median rates are
// compared. The last line is the summary that run_connection.sh reads:
// "RESULT roundtrip node_per_s=… echo_per_s=… ratio=… target_ratio=0.5 PASS|FAIL".
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#include "bench_program.hpp"
#include "deadline.hpp"
#include "device_node.hpp"
#include "echo_peer.hpp"
#include "panel_side.hpp"

namespace velkarin::bench {
namespace {

constexpr double kTargetRatio = 0.5;  // the node must reach half the echo pair's rate
constexpr std::string_view kPing = R"({"t":"ping"})";
constexpr auto kSetupLimit = std::chrono::seconds(15);
constexpr auto kRoundLimit = std::chrono::seconds(120);

// Round trips per second of one timed round, after `warmup` untimed ones.
asio::awaitable<double> round(PanelSocket& socket, std::string_view answerType, int warmup, int trips) {
    co_await withinTime(timeRoundTrips(socket, kPing, answerType, warmup), kRoundLimit, "the warm-up");
    const auto took =
        co_await withinTime(timeRoundTrips(socket, kPing, answerType, trips), kRoundLimit, "a round");
    co_return trips / std::chrono::duration<double>(took).count();
}

asio::awaitable<bool> measure(const BenchArgs& args) {
    auto ex = co_await asio::this_coro::executor;
    const int trips = static_cast<int>(args.numbers.at("trips"));
    const int warmup = static_cast<int>(args.numbers.at("warmup"));
    const int rounds = static_cast<int>(args.numbers.at("rounds"));

    auto echoListener = loopbackListener(ex);
    EchoPeer echoPeer(echoListener.local_endpoint().port());
    auto echo =
        co_await withinTime(acceptPeer(echoListener, false), kSetupLimit, "the echo client's connection");

    TempFolder home;
    auto nodeListener = loopbackListener(ex);
    auto started = startDeviceNode(ex, args.node, home, nodeListener.local_endpoint().port());
    if (!started) throw std::runtime_error("cannot start " + args.node + ": " + started.message());
    auto node = std::move(started).value();
    auto device = co_await connectDevice(nodeListener, node);

    std::printf("%d rounds of %d sequential round trips (after %d untimed), message %.*s\n", rounds, trips,
                warmup, static_cast<int>(kPing.size()), kPing.data());
    std::vector<double> echoRates, nodeRates;
    for (int r = 0; r < rounds; ++r) {
        echoRates.push_back(co_await round(echo, "ping", warmup, trips));
        nodeRates.push_back(co_await round(device, "pong", warmup, trips));
        std::printf("  round %d: echo pair %9.0f /s   velkarin-node %9.0f /s\n", r + 1, echoRates.back(),
                    nodeRates.back());
        std::fflush(stdout);
    }

    co_await closePeer(echo);
    co_await node.stop();
    const double echoRate = median(echoRates), nodeRate = median(nodeRates);
    const double ratio = nodeRate / echoRate;
    const bool pass = ratio >= kTargetRatio;
    std::printf("\nmedian: echo pair %.0f /s (%.1f us per round trip), velkarin-node %.0f /s (%.1f us)\n",
                echoRate, 1e6 / echoRate, nodeRate, 1e6 / nodeRate);
    std::printf("velkarin-node / echo pair = %.3f; target: >= %.2f\n", ratio, kTargetRatio);
    std::printf("RESULT roundtrip node_per_s=%.0f echo_per_s=%.0f ratio=%.3f target_ratio=%.2f %s\n",
                nodeRate, echoRate, ratio, kTargetRatio, pass ? "PASS" : "FAIL");
    co_return pass;
}

}  // namespace
}  // namespace velkarin::bench

int main(int argc, char** argv) {
    using namespace velkarin;
    bench::BenchArgs args;
    args.numbers = {{"trips", 20000}, {"warmup", 2000}, {"rounds", 5}};
    if (auto parsed = bench::parseBenchArgs(argc, argv, args); !parsed) {
        std::cerr << parsed.message() << "\nusage: bench_connection_roundtrip [--node PATH] [--trips 20000] "
                  << "[--warmup 2000] [--rounds 5]\n";
        return 2;
    }
    return bench::runMeasurement("bench_connection_roundtrip", [&args] { return bench::measure(args); });
}

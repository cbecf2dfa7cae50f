// Idle resident memory of a connected device node, beside that of an idle Node.js process measured
// in the same run.
//
// The node runs `velkarin-node run` against a minimal panel in this process: it connects, says
// hello, gets its welcome, and then idles; Node.js runs an empty interval timer. Both idle for the
// same time, then VmRSS is read from /proc/<pid>/status. The last line is the summary that
// run_connection.sh reads: "RESULT memory node_kib=… baseline_kib=… ratio=… target_kib=… PASS|FAIL".
#include <cstdio>
#include <iostream>

#include "bench_program.hpp"
#include "device_node.hpp"
#include "panel_side.hpp"
#include "proc_memory.hpp"

namespace velkarin::bench {
namespace {

constexpr int64_t kTargetKib = 8 * 1024;  // the ceiling for a connected, idle node
constexpr size_t kShownMappings = 12;

RunningChild require(common::Result<RunningChild> child, const std::string& what) {
    if (!child) throw std::runtime_error("cannot start " + what + ": " + child.message());
    return std::move(child).value();
}

MemorySample sampleOrThrow(RunningChild& child, const std::string& what) {
    auto sample = child.running() ? sampleMemory(child.pid()) : common::fail(what + " has ended");
    if (!sample) throw std::runtime_error(sample.message() + "\n" + child.output());
    return *sample;
}

void printSample(const char* label, const MemorySample& s) {
    std::printf(
        "%-22s VmRSS %7lld KiB  (anon %6lld, file %6lld, shmem %5lld)  VmHWM %7lld KiB  threads %lld\n",
        label, static_cast<long long>(s.vmRssKib), static_cast<long long>(s.rssAnonKib),
        static_cast<long long>(s.rssFileKib), static_cast<long long>(s.rssShmemKib),
        static_cast<long long>(s.vmHwmKib), static_cast<long long>(s.threads));
}

void printMappings(pid_t pid) {
    auto mappings = largestMappings(pid, kShownMappings);
    if (!mappings) return;
    std::printf("\nlargest resident mappings of velkarin-node (KiB; anon = private pages written):\n");
    for (const auto& m : *mappings)
        std::printf("  %7lld  anon %6lld  x%-3d %s\n", static_cast<long long>(m.rssKib),
                    static_cast<long long>(m.anonKib), m.mappings,
                    m.name.empty() ? "[anonymous]" : m.name.c_str());
}

asio::awaitable<bool> measure(const BenchArgs& args) {
    auto ex = co_await asio::this_coro::executor;
    const auto idle = std::chrono::seconds(args.numbers.at("idle-seconds"));
    TempFolder home;
    auto listener = loopbackListener(ex);
    auto node = require(startDeviceNode(ex, args.node, home, listener.local_endpoint().port()), args.node);
    auto socket = co_await connectDevice(listener, node);
    // Node.js starts now so that both idle for the same time before they are sampled.
    auto baseline = require(
        RunningChild::start(ex, args.nodejs, {"-e", "setInterval(()=>{},1e9)"}, {{"HOME", home.path()}}),
        args.nodejs);
    asio::steady_timer timer(ex, idle);
    co_await timer.async_wait(asio::use_awaitable);

    const auto nodeSample = sampleOrThrow(node, "velkarin-node");
    const auto baseSample = sampleOrThrow(baseline, "node -e");
    std::printf("after %lld s idle (node connected and greeted):\n", static_cast<long long>(idle.count()));
    printSample("velkarin-node run", nodeSample);
    printSample("node -e setInterval", baseSample);
    printMappings(node.pid());

    co_await node.stop();
    co_await baseline.stop();
    const double ratio = static_cast<double>(nodeSample.vmRssKib) / static_cast<double>(baseSample.vmRssKib);
    const bool pass = nodeSample.vmRssKib <= kTargetKib;
    std::printf("\nvelkarin-node / node -e = %.3f; target: velkarin-node <= %lld KiB\n", ratio,
                static_cast<long long>(kTargetKib));
    std::printf("RESULT memory node_kib=%lld baseline_kib=%lld ratio=%.3f target_kib=%lld %s\n",
                static_cast<long long>(nodeSample.vmRssKib), static_cast<long long>(baseSample.vmRssKib),
                ratio, static_cast<long long>(kTargetKib), pass ? "PASS" : "FAIL");
    co_return pass;
}

}  // namespace
}  // namespace velkarin::bench

int main(int argc, char** argv) {
    using namespace velkarin;
    bench::BenchArgs args;
    args.numbers = {{"idle-seconds", 5}};
    if (auto parsed = bench::parseBenchArgs(argc, argv, args); !parsed) {
        std::cerr << parsed.message() << "\nusage: bench_connection_memory [--node PATH] [--nodejs PATH] "
                  << "[--idle-seconds 5]\n";
        return 2;
    }
    return bench::runMeasurement("bench_connection_memory", [&args] { return bench::measure(args); });
}

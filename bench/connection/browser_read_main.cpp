// `browser_read` through the real device node (panel -> node -> extension -> node -> panel)
// against a direct WebSocket round trip to the same stand-in extension, in the same run.
//
// The panel side (this process's event loop) times sequential round trips one by one: a `req`
// sent straight to a stand-in extension connected to this process, and a `call` of browser_read
// sent to `velkarin-node run`, whose extension bridge has the same stand-in connected. Rounds
// alternate between the two so that a slow patch of the machine hits both. The medians are
// compared. The last line is the summary:
// "RESULT browser_read node_us=… direct_us=… added_us=… target_added_us=2000 PASS|FAIL".
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#include "bench_program.hpp"
#include "deadline.hpp"
#include "device_node.hpp"
#include "extension_peer.hpp"
#include "panel_side.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::bench {
namespace {

namespace json = common::json;
using Clock = std::chrono::steady_clock;

constexpr double kTargetAddedUs = 2000;  // the node may add at most 2 ms at the median
constexpr auto kSetupLimit = std::chrono::seconds(15);
constexpr auto kRoundLimit = std::chrono::seconds(120);

// Sends `request` and waits for the text frame of type `answerType` (member "t" or "type"); the
// time it took in microseconds.
asio::awaitable<double> roundTrip(PanelSocket& socket, std::string request, std::string key,
                                  std::string answerType) {
    const auto began = Clock::now();
    socket.text(true);
    co_await socket.async_write(asio::buffer(request), asio::use_awaitable);
    beast::flat_buffer frame;
    for (;;) {
        frame.clear();
        co_await socket.async_read(frame, asio::use_awaitable);
        auto answer = common::parseJson(beast::buffers_to_string(frame.data()));
        if (answer && answer->is_object() && common::stringMember(answer->get_object(), key) == answerType) {
            if (key == "t" && !answer->get_object().at("ok").as_bool())
                throw std::runtime_error("browser_read failed: " + common::stringifyJson(*answer));
            break;
        }
    }
    co_return std::chrono::duration<double, std::micro>(Clock::now() - began).count();
}

std::string requestText(bool node, const std::string& id) {
    if (node)
        return common::stringifyJson(
            json::object{{"t", "call"}, {"id", id}, {"action", "browser_read"}, {"params", json::object{}}});
    return common::stringifyJson(json::object{{"type", "req"}, {"id", id}, {"method", "browser_read"}});
}

asio::awaitable<std::vector<double>> timeTrips(PanelSocket& socket, bool node, int count) {
    std::vector<double> times;
    const std::string key = node ? "t" : "type", answerType = node ? "result" : "res";
    for (int i = 0; i < count; ++i)
        times.push_back(
            co_await roundTrip(socket, requestText(node, "r" + std::to_string(i)), key, answerType));
    co_return times;
}

// The node's bridge info file, once the node has written it.
asio::awaitable<json::object> bridgeInfo(const std::filesystem::path& file) {
    asio::steady_timer tick(co_await asio::this_coro::executor);
    const auto deadline = Clock::now() + kSetupLimit;
    while (Clock::now() < deadline) {
        if (auto text = common::readWholeFile(file))
            if (auto parsed = common::parseJson(*text); parsed && parsed->is_object())
                co_return parsed->get_object();
        tick.expires_after(std::chrono::milliseconds(20));
        co_await tick.async_wait(asio::use_awaitable);
    }
    throw std::runtime_error("the node wrote no " + file.string());
}

asio::awaitable<void> tryRead(PanelSocket& device, std::exception_ptr& failure) {
    try {
        co_await timeTrips(device, true, 1);
    } catch (const std::runtime_error&) {
        failure = std::current_exception();
    }
}

// The first calls may come before the extension is connected: waits for one that succeeds.
asio::awaitable<void> firstRead(PanelSocket& device) {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::exception_ptr failure;
        co_await withinTime(tryRead(device, failure), kSetupLimit, "the first browser_read");
        if (!failure) co_return;
        pause.expires_after(std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::use_awaitable);
    }
    throw std::runtime_error("the node's extension bridge never answered browser_read");
}

asio::awaitable<bool> measure(const BenchArgs& args) {
    auto ex = co_await asio::this_coro::executor;
    const int trips = static_cast<int>(args.numbers.at("trips"));
    const int warmup = static_cast<int>(args.numbers.at("warmup"));
    const int rounds = static_cast<int>(args.numbers.at("rounds"));

    auto directListener = loopbackListener(ex);
    ExtensionPeer directPeer(directListener.local_endpoint().port(), "/");
    auto direct =
        co_await withinTime(acceptPeer(directListener, false), kSetupLimit, "the stand-in's connection");

    TempFolder home;
    auto nodeListener = loopbackListener(ex);
    auto started = startDeviceNode(ex, args.node, home, nodeListener.local_endpoint().port());
    if (!started) throw std::runtime_error("cannot start " + args.node + ": " + started.message());
    auto node = std::move(started).value();
    auto device = co_await connectDevice(nodeListener, node);
    const auto info = co_await bridgeInfo(std::filesystem::path(home.path()) / "extension-bridge.json");
    const std::string url(info.at("url").as_string());
    const auto port = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    ExtensionPeer bridgedPeer(port, "/v1/ws?token=" + std::string(info.at("token").as_string()));
    co_await firstRead(device);

    std::printf("%d rounds of %d sequential browser_read round trips (after %d untimed)\n", rounds, trips,
                warmup);
    std::vector<double> directTimes, nodeTimes;
    for (int r = 0; r < rounds; ++r) {
        for (int side = 0; side < 2; ++side) {
            const bool viaNode = side == 1;
            auto& socket = viaNode ? device : direct;
            co_await withinTime(timeTrips(socket, viaNode, warmup), kRoundLimit, "the warm-up");
            auto times = co_await withinTime(timeTrips(socket, viaNode, trips), kRoundLimit, "a round");
            (viaNode ? nodeTimes : directTimes)
                .insert((viaNode ? nodeTimes : directTimes).end(), times.begin(), times.end());
        }
        std::printf("  round %d: direct median %7.1f us   through velkarin-node %7.1f us\n", r + 1,
                    median(directTimes), median(nodeTimes));
        std::fflush(stdout);
    }

    co_await closePeer(direct);
    co_await node.stop();
    const double directUs = median(directTimes), nodeUs = median(nodeTimes);
    const double added = nodeUs - directUs;
    const bool pass = added <= kTargetAddedUs;
    std::printf("\nmedian round trip: direct %.1f us, through velkarin-node %.1f us; added %.1f us (%.2fx)\n",
                directUs, nodeUs, added, nodeUs / directUs);
    std::printf("RESULT browser_read node_us=%.1f direct_us=%.1f added_us=%.1f target_added_us=%.0f %s\n",
                nodeUs, directUs, added, kTargetAddedUs, pass ? "PASS" : "FAIL");
    co_return pass;
}

}  // namespace
}  // namespace velkarin::bench

int main(int argc, char** argv) {
    using namespace velkarin;
    bench::BenchArgs args;
    args.numbers = {{"trips", 2000}, {"warmup", 200}, {"rounds", 5}};
    if (auto parsed = bench::parseBenchArgs(argc, argv, args); !parsed) {
        std::cerr << parsed.message()
                  << "\nusage: bench_connection_browser_read [--node PATH] [--trips 2000] "
                  << "[--warmup 200] [--rounds 5]\n";
        return 2;
    }
    return bench::runMeasurement("bench_connection_browser_read", [&args] { return bench::measure(args); });
}

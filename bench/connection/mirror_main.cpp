// The workspace mirror at disk speed, against coreutils measured in the same run:
//  1. `mirror_list` of 20 000 notes (1 to 40 KB, every fifth with CR LF line ends) with a warm
//     cache, timed at the panel from sending the call to its `result`, against `sha256sum` over the
//     same files in one process; target: at most 1.3 times the time of sha256sum (medians);
//  2. while each listing runs the panel sends `ping` after `ping`: the worst round trip must stay
//     under 50 ms (the event loop is never held up by the hashing);
//  3. `mirror_write_bin` of ten 5 MiB attachments in one frame against `base64 -d` of the same ten
//     texts into ten files (one shell running the ten); target: at most 2 times; and the node's
//     peak resident memory (VmRSS polled every 2 ms, and VmHWM) at most 3 times the frame's size
//     above its idle size. The written files are compared with the attachments.
// The last lines are "RESULT …" summaries with PASS or FAIL; exits 1 when a target is missed.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include "bench_program.hpp"
#include "deadline.hpp"
#include "device_node.hpp"
#include "panel_side.hpp"
#include "proc_memory.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::bench {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using Clock = std::chrono::steady_clock;

constexpr double kListTarget = 1.3;
constexpr double kWriteTarget = 2.0;
constexpr double kMemoryTarget = 3.0;
constexpr double kPingLimitMs = 50;
constexpr size_t kAttachmentBytes = 5u << 20;
constexpr int kAttachments = 10;
constexpr auto kCallLimit = std::chrono::seconds(300);
// Named rather than written into the co_await expressions: g++ 12 cannot turn a string literal
// into a temporary there.
const std::string kPing = R"({"t":"ping"})";
const std::string kShell = "/bin/sh";
const std::string kSha256sum = "/usr/bin/sha256sum";

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// 1 to 40 KB of note text per file; every fifth note with CR LF line ends.
std::vector<std::string> makeVault(const fs::path& vault, int notes) {
    std::mt19937 rng(42);
    std::vector<std::string> files;
    const std::string line = "Toplantı notu: bugün yapılanlar, yarın yapılacaklar ve açık sorular.";
    for (int i = 0; i < notes; ++i) {
        const fs::path folder = vault / ("k" + std::to_string(i / 500));
        if (i % 500 == 0) fs::create_directories(folder);
        const size_t size = 1024 + rng() % (39 * 1024);
        const std::string end = i % 5 == 0 ? "\r\n" : "\n";
        std::string text = "# Not " + std::to_string(i) + end;
        while (text.size() < size) text += line + " " + std::to_string(rng()) + end;
        text.resize(size);
        const fs::path file = folder / (std::to_string(i) + ".md");
        std::ofstream(file, std::ios::binary) << text;
        files.push_back(file.string());
    }
    return files;
}

asio::awaitable<void> sendText(PanelSocket& socket, const std::string& text) {
    socket.text(true);
    co_await socket.async_write(asio::buffer(text), asio::use_awaitable);
}

// The next frame as JSON (its type and id).
asio::awaitable<json::object> readFrame(PanelSocket& socket) {
    beast::flat_buffer buffer;
    co_await socket.async_read(buffer, asio::use_awaitable);
    auto parsed = common::parseJson(beast::buffers_to_string(buffer.data()));
    if (!parsed || !parsed->is_object()) throw std::runtime_error("a frame that is not a JSON object");
    co_return parsed->as_object();
}

asio::awaitable<json::object> resultOf(PanelSocket& socket, const std::string& id) {
    for (;;) {
        auto frame = co_await readFrame(socket);
        if (frame.at("t") == "result" && frame.at("id").as_string() == id) co_return frame;
    }
}

void expectOk(const json::object& result, const char* what) {
    if (!result.at("ok").as_bool())
        throw std::runtime_error(std::string(what) + " failed: " + common::stringifyJson(result));
}

struct ListRound {
    double seconds = 0;
    double worstPingMs = 0;  //!< of the pings answered while the node walked and hashed
    //! The last ping: its `pong` travels behind the listing's answer (about 2 MB for 20 000
    //! notes) on the one ordered connection, so it also measures that answer's transfer.
    double lastPingMs = 0;
    int pings = 0;
};

// One listing; `ping` round trips one after the other until its result has arrived.
asio::awaitable<ListRound> listWithPings(PanelSocket& socket, const std::string& vault, int round,
                                         size_t expected) {
    const std::string id = "list" + std::to_string(round);
    const auto start = Clock::now();
    const std::string request = common::stringifyJson(
        json::object{{"t", "mirror"}, {"id", id}, {"op", "mirror_list"}, {"root", vault}});
    co_await sendText(socket, request);
    ListRound out;
    bool done = false;
    while (!done) {
        const auto sent = Clock::now();
        co_await sendText(socket, kPing);
        for (;;) {
            auto frame = co_await readFrame(socket);
            if (frame.at("t") == "pong") break;
            if (frame.at("t") == "result" && frame.at("id").as_string() == id) {
                out.seconds = seconds(Clock::now() - start);
                expectOk(frame, "mirror_list");
                const size_t listed = frame.at("data").at("files").as_array().size();
                if (listed != expected)
                    throw std::runtime_error("listed " + std::to_string(listed) + " of " +
                                             std::to_string(expected));
                done = true;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        if (done)
            out.lastPingMs = ms;
        else
            out.worstPingMs = std::max(out.worstPingMs, ms);
        ++out.pings;
    }
    co_return out;
}

asio::awaitable<double> timeChild(const asio::any_io_executor& ex, const std::string& program,
                                  const std::vector<std::string>& args) {
    const auto start = Clock::now();
    auto child = RunningChild::start(ex, program, args, {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}});
    if (!child) throw std::runtime_error("cannot start " + program + ": " + child.message());
    const auto status = co_await child->wait();
    if (!status.code || *status.code != 0) throw std::runtime_error(program + " failed: " + child->output());
    co_return seconds(Clock::now() - start);
}

// Polls the node's resident size every 2 ms until `stop` is set; keeps the largest.
asio::awaitable<void> pollMemory(RunningChild& node, const bool& stop, int64_t& peakKib) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!stop) {
        if (auto s = sampleMemory(node.pid())) peakKib = std::max(peakKib, s->vmRssKib);
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

asio::awaitable<bool> measure(const BenchArgs& args) {
    auto ex = co_await asio::this_coro::executor;
    const int notes = static_cast<int>(args.numbers.at("notes"));
    const int rounds = static_cast<int>(args.numbers.at("rounds"));

    TempFolder data;
    const fs::path vault = fs::path(data.path()) / "vault";
    std::printf("writing %d notes and %d attachments of %zu bytes...\n", notes, kAttachments,
                kAttachmentBytes);
    std::fflush(stdout);
    const auto files = makeVault(vault, notes);
    std::vector<std::string> attachments, texts;
    std::mt19937_64 rng(7);
    std::string frame =
        R"({"t":"mirror","id":"bin","op":"mirror_write_bin","root":")" + vault.string() + R"(","files":[)";
    for (int i = 0; i < kAttachments; ++i) {
        std::string bytes(kAttachmentBytes, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        texts.push_back(common::base64Encode(bytes));
        attachments.push_back(std::move(bytes));
        const std::string textFile = data.path() + "/t" + std::to_string(i) + ".b64";
        std::ofstream(textFile, std::ios::binary) << texts.back();
        frame += (i ? "," : "") + std::string(R"({"path":"img/a)") + std::to_string(i) +
                 R"(.png","base64":")" + texts.back() + "\"}";
    }
    frame += "]}";
    std::string decodeScript;
    for (int i = 0; i < kAttachments; ++i)
        decodeScript += "base64 -d t" + std::to_string(i) + ".b64 > " + "b" + std::to_string(i) + ".bin; ";
    decodeScript = "cd '" + data.path() + "' && " + decodeScript;

    TempFolder home;
    auto listener = loopbackListener(ex);
    auto started = startDeviceNode(ex, args.node, home, listener.local_endpoint().port());
    if (!started) throw std::runtime_error("cannot start " + args.node + ": " + started.message());
    auto node = std::move(started).value();
    auto socket = co_await connectDevice(listener, node);
    socket.read_message_max(0);
    socket.auto_fragment(false);  // one frame per message, as the panel sends it
    {
        asio::steady_timer settle(ex, std::chrono::milliseconds(500));
        co_await settle.async_wait(asio::use_awaitable);
    }
    const auto idle = sampleMemory(node.pid());
    if (!idle) throw std::runtime_error(idle.message());

    // 3. mirror_write_bin against base64 -d, on a fresh node (its peak is this frame's).
    std::vector<double> binNode, binBase;
    bool stopPolling = false;
    int64_t peakKib = idle->vmRssKib;
    asio::co_spawn(ex, pollMemory(node, stopPolling, peakKib), asio::detached);
    for (int r = 0; r < rounds; ++r) {
        const std::vector<std::string> decode = {"-c", decodeScript};
        binBase.push_back(co_await timeChild(ex, kShell, decode));
        const auto start = Clock::now();
        co_await sendText(socket, frame);
        const std::string binId = "bin", what = "the mirror_write_bin result";
        auto result = co_await withinTime(resultOf(socket, binId), kCallLimit, what);
        binNode.push_back(seconds(Clock::now() - start));
        expectOk(result, "mirror_write_bin");
        std::printf("  write_bin round %d: base64 -d %.3f s   velkarin-node %.3f s\n", r + 1, binBase.back(),
                    binNode.back());
        std::fflush(stdout);
    }
    stopPolling = true;
    for (int i = 0; i < kAttachments; ++i) {
        std::ifstream in(vault / ("img/a" + std::to_string(i) + ".png"), std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}) != attachments[i])
            throw std::runtime_error("attachment " + std::to_string(i) + " was not written as sent");
    }
    if (auto s = sampleMemory(node.pid())) peakKib = std::max(peakKib, s->vmHwmKib);
    fs::remove_all(vault / "img");  // the listing counts notes only

    // 1 and 2. mirror_list against sha256sum, pings during the listing.
    co_await timeChild(ex, kSha256sum, files);  // warms the cache
    std::vector<double> listNode, listBase;
    double worstPing = 0, behindAnswer = 0;
    int pings = 0;
    for (int r = 0; r < rounds; ++r) {
        listBase.push_back(co_await timeChild(ex, kSha256sum, files));
        const std::string listing = "the listing";
        auto round =
            co_await withinTime(listWithPings(socket, vault.string(), r, files.size()), kCallLimit, listing);
        listNode.push_back(round.seconds);
        worstPing = std::max(worstPing, round.worstPingMs);
        behindAnswer = std::max(behindAnswer, round.lastPingMs);
        pings += round.pings;
        std::printf(
            "  list round %d: sha256sum %.3f s   velkarin-node %.3f s   (%d pings, worst %.1f ms; the one "
            "behind "
            "the answer %.1f ms)\n",
            r + 1, listBase.back(), listNode.back(), round.pings, round.worstPingMs, round.lastPingMs);
        std::fflush(stdout);
    }
    co_await closePeer(socket);
    co_await node.stop();

    const double listRatio = median(listNode) / median(listBase);
    const double binRatio = median(binNode) / median(binBase);
    const double frameMib = static_cast<double>(frame.size()) / (1 << 20);
    const double peakMib = static_cast<double>(peakKib - idle->vmRssKib) / 1024;
    const double memoryRatio = peakMib / frameMib;
    const bool listPass = listRatio <= kListTarget, pingPass = worstPing < kPingLimitMs;
    const bool binPass = binRatio <= kWriteTarget, memoryPass = memoryRatio <= kMemoryTarget;
    std::printf("\nmirror_list of %d notes: velkarin-node %.3f s, sha256sum %.3f s (medians)\n", notes,
                median(listNode), median(listBase));
    std::printf(
        "mirror_write_bin of %d x %zu bytes (frame %.1f MiB): velkarin-node %.3f s, base64 -d %.3f s\n",
        kAttachments, kAttachmentBytes, frameMib, median(binNode), median(binBase));
    std::printf("node memory: idle %.1f MiB, peak %.1f MiB above idle\n", idle->vmRssKib / 1024.0, peakMib);
    std::printf("RESULT list node_s=%.3f sha256sum_s=%.3f ratio=%.3f target_ratio=%.2f %s\n",
                median(listNode), median(listBase), listRatio, kListTarget, listPass ? "PASS" : "FAIL");
    std::printf("RESULT ping_during_list worst_ms=%.1f pings=%d target_ms=%.0f %s\n", worstPing, pings,
                kPingLimitMs, pingPass ? "PASS" : "FAIL");
    std::printf("RESULT write_bin node_s=%.3f base64_s=%.3f ratio=%.3f target_ratio=%.2f %s\n",
                median(binNode), median(binBase), binRatio, kWriteTarget, binPass ? "PASS" : "FAIL");
    std::printf(
        "RESULT write_bin_memory peak_above_idle_mib=%.1f frame_mib=%.1f ratio=%.2f target_ratio=%.1f %s\n",
        peakMib, frameMib, memoryRatio, kMemoryTarget, memoryPass ? "PASS" : "FAIL");
    co_return listPass&& pingPass&& binPass&& memoryPass;
}

}  // namespace
}  // namespace velkarin::bench

int main(int argc, char** argv) {
    using namespace velkarin;
    bench::BenchArgs args;
    args.numbers = {{"notes", 20000}, {"rounds", 3}};
    if (auto parsed = bench::parseBenchArgs(argc, argv, args); !parsed) {
        std::cerr << parsed.message()
                  << "\nusage: bench_connection_mirror [--node PATH] [--notes 20000] [--rounds 3]\n";
        return 2;
    }
    return bench::runMeasurement("bench_connection_mirror", [&args] { return bench::measure(args); });
}

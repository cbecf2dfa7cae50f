// The office terminal against a pseudo-terminal used directly, measured in the same run:
//  1. throughput: a shell printing `head -c 256M /dev/zero | base64` reaching the panel as
//     `term_out`, from typing the command to its `term_exit`, against reading the same command's
//     output from a raw pseudo-terminal (medians of --runs each); target: at least 1/2 of the raw
//     rate. The letters "A" (the base64 of zeros; the typed command holds none) are counted on both
//     sides (the node's side may add a prompt's few), so a lossy relay cannot pass;
//  2. keystroke echo: `term_in` of one character to its echoed `term_out` at the panel, with `cat`
//     reading the terminal so that the echo is the line discipline's, against writing the same
//     character to the master side of a bare pair and reading its echo there (medians over
//     --keys keystrokes, a line end every 64 keys; the two sides take turns a line at a time, so
//     that a busy machine weighs on both alike); target: at most 2 times. It also times the same
//     keystroke message's round trip to a bare WebSocket echo peer, the hop the node's path adds,
//     and prints what the node takes beyond a raw echo plus that hop;
//  3. memory: a slow panel that reads 1 MiB and then sleeps 250 ms (4 MiB/s), for --slow-seconds,
//     while the shell floods; the node's peak resident size (VmRSS polled every 5 ms, and VmHWM) above its
//     idle size before any shell; target: at most 32 MiB.
// The last lines are "RESULT …" summaries with PASS or FAIL; exits 1 when a target is missed.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "bench_program.hpp"
#include "deadline.hpp"
#include "device_node.hpp"
#include "echo_peer.hpp"
#include "panel_side.hpp"
#include "proc_memory.hpp"
#include "raw_pty.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::bench {
namespace {

namespace json = common::json;
using Clock = std::chrono::steady_clock;

constexpr double kThroughputTarget = 0.5;
constexpr double kEchoTarget = 2.0;
constexpr double kMemoryTargetMib = 32;
constexpr size_t kSlowReadBytes = 1u << 20;
constexpr auto kSlowPause = std::chrono::milliseconds(250);
constexpr int kKeysPerLine = 64;
constexpr size_t kPromptSlack = 4096;
constexpr auto kPhaseLimit = std::chrono::seconds(300);
constexpr std::string_view kOutPrefix = R"({"t":"term_out","id":")";
constexpr std::string_view kDataInfix = R"(","data":")";
// Named rather than written into the co_await expressions: g++ 12 cannot turn a string literal
// into a temporary there.
const std::string kShell = "/bin/sh";
const std::string kEnter = "\r", kLineEcho = "\n";

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

std::string floodCommand(long mib) {
    return "head -c " + std::to_string(mib) + "M /dev/zero | base64";
}

// One output stream's size and its letters "A".
struct Tally {
    size_t bytes = 0;
    size_t letters = 0;
    void add(std::string_view data) {
        bytes += data.size();
        letters += static_cast<size_t>(std::count(data.begin(), data.end(), 'A'));
    }
};

// The panel's side of the node's terminals.
class TerminalPanel {
  public:
    explicit TerminalPanel(PanelSocket& socket) : socket_(socket) {}

    struct Frame {
        std::string type, id;
        std::string_view
            data;  //!< a `term_out`'s data (JSON-escaped when read quickly), a `term_exit`'s reason
    };

    asio::awaitable<void> send(const json::object& message) {
        text_ = common::stringifyJson(message);
        co_await socket_.async_write(asio::buffer(text_), asio::use_awaitable);
    }

    asio::awaitable<void> type(const std::string& id, std::string_view data) {
        const json::object message{{"t", "term_in"}, {"id", id}, {"data", data}};
        co_await send(message);
    }

    // The next frame. With `quick`, a `term_out` is taken apart on its text, without a JSON parse,
    // and its data left escaped: enough to count letters, and keeps this panel faster than the node.
    asio::awaitable<Frame> next(bool quick) {
        buffer_.clear();
        co_await socket_.async_read(buffer_, asio::use_awaitable);
        const std::string_view raw(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        Frame frame;
        if (quick && raw.starts_with(kOutPrefix) && raw.ends_with("\"}")) {
            const size_t idEnd = raw.find('"', kOutPrefix.size());
            if (idEnd != std::string_view::npos && raw.substr(idEnd).starts_with(kDataInfix)) {
                const size_t dataStart = idEnd + kDataInfix.size();
                frame.type = "term_out";
                frame.id = raw.substr(kOutPrefix.size(), idEnd - kOutPrefix.size());
                frame.data = raw.substr(dataStart, raw.size() - 2 - dataStart);
                co_return frame;
            }
        }
        auto parsed = common::parseJson(raw);
        if (!parsed || !parsed->is_object())
            throw std::runtime_error("the node sent a frame that is not an object");
        message_ = std::move(parsed->as_object());
        frame.type = common::stringMember(message_, "t").value_or("");
        frame.id = common::stringMember(message_, "id").value_or("");
        frame.data =
            common::stringMember(message_, frame.type == "term_exit" ? "reason" : "data").value_or("");
        co_return frame;
    }

    // Opens shell `id` and waits for its `term_opened`.
    asio::awaitable<void> open(const std::string& id) {
        const json::object message{{"t", "term_open"}, {"id", id}, {"cols", 80}, {"rows", 24}};
        co_await send(message);
        for (;;) {
            const auto frame = co_await next(false);
            if (frame.id != id) continue;
            if (frame.type == "term_opened") co_return;
            if (frame.type == "term_exit")
                throw std::runtime_error("the node refused the shell: " + std::string(frame.data));
        }
    }

    // Reads shell `id`'s output until it holds `needle`.
    asio::awaitable<void> waitFor(const std::string& id, std::string_view needle) {
        std::string seen;
        for (;;) {
            const auto frame = co_await next(false);
            if (frame.id != id) continue;
            if (frame.type == "term_exit")
                throw std::runtime_error("shell " + id + " ended: " + std::string(frame.data));
            if (frame.type != "term_out") continue;
            seen += frame.data;
            if (seen.find(needle) != std::string::npos) co_return;
        }
    }

    // Reads shell `id`'s output until its `term_exit`; `pace` runs after every frame.
    template <typename Pace>
    asio::awaitable<Tally> drainToExit(const std::string& id, Pace pace) {
        Tally tally;
        for (;;) {
            const auto frame = co_await next(true);
            if (frame.id != id) continue;
            if (frame.type == "term_exit") co_return tally;
            if (frame.type != "term_out") continue;
            tally.add(frame.data);
            co_await pace(tally);
        }
    }

  private:
    PanelSocket& socket_;
    beast::flat_buffer buffer_;
    json::object message_;
    std::string text_;
};

asio::awaitable<void> sleepFor(Clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> noPace(const Tally&) {
    co_return;
}

struct Transfer {
    double seconds = 0;
    Tally tally;
};

// The command on a raw pseudo-terminal, read until the slave side closes.
asio::awaitable<Transfer> rawFlood(long mib) {
    const auto start = Clock::now();
    const std::vector<std::string> command{kShell, "-c", floodCommand(mib)};
    auto executor = co_await asio::this_coro::executor;
    auto pty = RawPty::spawn(executor, command);
    if (!pty) throw std::runtime_error(pty.message());
    Transfer out;
    std::vector<char> buffer(64 << 10);
    for (;;) {
        auto [ec, n] =
            co_await pty->master().async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
        if (ec) break;  // EIO: every process closed the slave side
        out.tally.add(std::string_view(buffer.data(), n));
    }
    if (const int code = pty->wait(); code != 0)
        throw std::runtime_error("the raw flood ended with " + std::to_string(code));
    out.seconds = seconds(Clock::now() - start);
    co_return out;
}

// The same command typed into a shell of the node, from the keystroke to the shell's end.
asio::awaitable<Transfer> nodeFlood(TerminalPanel& panel, const std::string& id, long mib) {
    co_await panel.open(id);
    const auto start = Clock::now();
    const std::string command = "exec " + kShell + " -c '" + floodCommand(mib) + "'\r";
    co_await panel.type(id, command);
    Transfer out;
    out.tally = co_await panel.drainToExit(id, noPace);
    out.seconds = seconds(Clock::now() - start);
    co_return out;
}

char keyFor(int i) {
    return static_cast<char>('a' + i % 26);
}

// Keystrokes on a bare pair: the character written to the master side and its echo read there.
class RawEcho {
  public:
    explicit RawEcho(RawPty pty) : pty_(std::move(pty)) {}

    // Types `key` and waits for `echo`.
    asio::awaitable<void> type(char key, char echo) {
        auto& master = pty_.master();
        co_await asio::async_write(master, asio::buffer(&key, 1), asio::use_awaitable);
        for (;;) {
            const size_t n = co_await master.async_read_some(asio::buffer(buffer_), asio::use_awaitable);
            if (std::string_view(buffer_, n).find(echo) != std::string_view::npos) co_return;
        }
    }

    // Ends the line typed so far; nothing reads the slave side, so its input is thrown away.
    asio::awaitable<void> endLine() {
        co_await type('\r', '\n');
        pty_.discardInput();
    }

  private:
    RawPty pty_;
    char buffer_[256];
};

// Keystrokes through the node, with `cat` reading the shell's terminal.
class NodeEcho {
  public:
    explicit NodeEcho(TerminalPanel& panel) : panel_(panel) {}

    asio::awaitable<void> open() {
        co_await panel_.open(id_);
        // The quotes keep the typed command's own echo from holding the word waited for.
        const std::string command = "printf 'RE''ADY\\n'; exec cat >/dev/null\r", ready = "READY";
        co_await panel_.type(id_, command);
        co_await panel_.waitFor(id_, ready);
        co_await sleepFor(std::chrono::milliseconds(300));  // cat has started
    }

    asio::awaitable<void> type(char key) {
        const std::string typed(1, key);
        co_await panel_.type(id_, typed);
        co_await panel_.waitFor(id_, typed);
    }

    asio::awaitable<void> endLine() {
        co_await panel_.type(id_, kEnter);
        co_await panel_.waitFor(id_, kLineEcho);
    }

    asio::awaitable<void> close() {
        const json::object message{{"t", "term_close"}, {"id", id_}};
        co_await panel_.send(message);
        co_await panel_.drainToExit(id_, noPace);
    }

  private:
    TerminalPanel& panel_;
    const std::string id_ = "echo";
};

struct EchoTimes {
    std::vector<double> raw, node;  //!< µs per keystroke
    //! µs per round trip of the same keystroke message to a bare WebSocket echo peer: the loopback
    //! hop that the node's path adds to the raw echo, without the node.
    std::vector<double> socket;
};

// Echo times of `keys` keystrokes on each side. The sides take turns a line of keys at a time, so
// that both see the same load of a shared machine.
asio::awaitable<EchoTimes> echoTimes(TerminalPanel& panel, PanelSocket& echoPeer, int keys) {
    auto pty = RawPty::openPair(co_await asio::this_coro::executor);
    if (!pty) throw std::runtime_error(pty.message());
    RawEcho raw(std::move(pty).value());
    NodeEcho node(panel);
    co_await node.open();
    EchoTimes times;
    for (int line = 0; line * kKeysPerLine < keys; ++line) {
        const int first = line * kKeysPerLine, last = std::min(keys, first + kKeysPerLine);
        if (line > 0) {
            co_await raw.endLine();
            co_await node.endLine();
        }
        for (int i = first; i < last; ++i) {
            const auto start = Clock::now();
            co_await raw.type(keyFor(i), keyFor(i));
            times.raw.push_back(micros(Clock::now() - start));
        }
        for (int i = first; i < last; ++i) {
            const auto start = Clock::now();
            co_await node.type(keyFor(i));
            times.node.push_back(micros(Clock::now() - start));
        }
        for (int i = first; i < last; ++i) {
            const std::string message = common::stringifyJson(
                json::object{{"t", "term_in"}, {"id", "echo"}, {"data", std::string(1, keyFor(i))}});
            times.socket.push_back(micros(co_await timeRoundTrips(echoPeer, message, "term_in", 1)));
        }
    }
    co_await node.close();
    co_return times;
}

// Polls the node's resident size every 5 ms until `stop` is set; keeps the largest.
asio::awaitable<void> pollMemory(pid_t pid, const bool& stop, int64_t& peakKib) {
    while (!stop) {
        if (auto s = sampleMemory(pid)) peakKib = std::max(peakKib, s->vmRssKib);
        co_await sleepFor(std::chrono::milliseconds(5));
    }
}

// A flooding shell read slowly for `limit`, then closed; the bytes the panel read.
asio::awaitable<size_t> slowFlood(TerminalPanel& panel, Clock::duration limit) {
    const std::string id = "slow";
    co_await panel.open(id);
    const std::string command = "exec " + kShell + " -c 'while :; do " + floodCommand(256) + "; done'\r";
    co_await panel.type(id, command);
    const json::object close{{"t", "term_close"}, {"id", id}};
    const auto end = Clock::now() + limit;
    size_t sincePause = 0, before = 0;
    bool closing = false;
    auto pace = [&](const Tally& tally) -> asio::awaitable<void> {
        sincePause += tally.bytes - before;
        before = tally.bytes;
        if (closing) co_return;
        if (Clock::now() >= end) {
            closing = true;
            co_await panel.send(close);
        } else if (sincePause >= kSlowReadBytes) {
            sincePause = 0;
            co_await sleepFor(kSlowPause);
        }
    };
    const Tally tally = co_await panel.drainToExit(id, pace);
    co_return tally.bytes;
}

asio::awaitable<bool> measure(const BenchArgs& args) {
    auto ex = co_await asio::this_coro::executor;
    const long mib = args.numbers.at("mib");
    const int runs = static_cast<int>(args.numbers.at("runs"));
    const int keys = static_cast<int>(args.numbers.at("keys"));
    const auto slowLimit = std::chrono::seconds(args.numbers.at("slow-seconds"));

    TempFolder home;
    auto listener = loopbackListener(ex);
    auto started =
        startDeviceNode(ex, args.node, home, listener.local_endpoint().port(), {"--allow-terminal"});
    if (!started) throw std::runtime_error("cannot start " + args.node + ": " + started.message());
    auto node = std::move(started).value();
    auto socket = co_await connectDevice(listener, node);
    socket.read_message_max(0);
    TerminalPanel panel(socket);
    const json::object config{{"t", "config"}, {"level", "auto"}};
    co_await panel.send(config);
    co_await sleepFor(std::chrono::milliseconds(500));
    const auto idle = sampleMemory(node.pid());
    if (!idle) throw std::runtime_error(idle.message());

    // 3. Memory first, so that the peak is this phase's.
    bool stopPolling = false;
    int64_t peakKib = idle->vmRssKib;
    asio::co_spawn(ex, pollMemory(node.pid(), stopPolling, peakKib), asio::detached);
    const std::string slowWhat = "the slow panel's flood";
    const size_t slowBytes = co_await withinTime(slowFlood(panel, slowLimit), kPhaseLimit, slowWhat);
    stopPolling = true;
    if (auto s = sampleMemory(node.pid())) peakKib = std::max(peakKib, s->vmHwmKib);
    std::printf("  slow panel: read %.1f MiB in %lld s (%zu MiB then %lld ms asleep)\n",
                static_cast<double>(slowBytes) / (1 << 20), static_cast<long long>(slowLimit.count()),
                kSlowReadBytes >> 20, static_cast<long long>(kSlowPause.count()));
    std::fflush(stdout);

    // 1. Throughput.
    std::vector<double> rawRates, nodeRates;
    Tally expected;
    for (int r = 0; r < runs; ++r) {
        const std::string rawWhat = "the raw flood", nodeWhat = "the node's flood";
        const auto raw = co_await withinTime(rawFlood(mib), kPhaseLimit, rawWhat);
        const std::string id = "flood" + std::to_string(r);
        const auto relayed = co_await withinTime(nodeFlood(panel, id, mib), kPhaseLimit, nodeWhat);
        // The node's stream also holds the shell's prompt, which may name a user or host with an "A".
        if (relayed.tally.letters < raw.tally.letters ||
            relayed.tally.letters > raw.tally.letters + kPromptSlack)
            throw std::runtime_error("the panel received " + std::to_string(relayed.tally.letters) +
                                     " letters A, the raw pty " + std::to_string(raw.tally.letters));
        expected = raw.tally;
        const double streamMib = static_cast<double>(raw.tally.bytes) / (1 << 20);
        rawRates.push_back(streamMib / raw.seconds);
        nodeRates.push_back(streamMib / relayed.seconds);
        std::printf("  flood run %d: raw pty %.3f s   velkarin-node %.3f s\n", r + 1, raw.seconds,
                    relayed.seconds);
        std::fflush(stdout);
    }

    // 2. Keystroke echo.
    auto echoListener = loopbackListener(ex);
    EchoPeer bareEcho(echoListener.local_endpoint().port());
    auto echoSocket = co_await withinTime(acceptPeer(echoListener, false), kPhaseLimit, "the echo peer");
    const std::string echoWhat = "the keystroke echo";
    const auto echo = co_await withinTime(echoTimes(panel, echoSocket, keys), kPhaseLimit, echoWhat);
    co_await closePeer(echoSocket);

    co_await closePeer(socket);
    co_await node.stop();

    const double rateRatio = median(nodeRates) / median(rawRates);
    const double rawEchoUs = median(echo.raw), nodeEchoUs = median(echo.node);
    const double echoRatio = nodeEchoUs / rawEchoUs;
    const double peakMib = static_cast<double>(peakKib - idle->vmRssKib) / 1024;
    const bool ratePass = rateRatio >= kThroughputTarget, echoPass = echoRatio <= kEchoTarget;
    const bool memoryPass = peakMib <= kMemoryTargetMib;
    std::printf(
        "\nflood of %.1f MiB through a pty: velkarin-node %.1f MiB/s, raw pty %.1f MiB/s (medians of %d)\n",
        static_cast<double>(expected.bytes) / (1 << 20), median(nodeRates), median(rawRates), runs);
    std::printf("keystroke echo over %d keys: velkarin-node %.1f us, raw pty %.1f us (medians)\n", keys,
                nodeEchoUs, rawEchoUs);
    // The node's path is a raw echo plus a loopback WebSocket round trip; what it takes beyond
    // both is the node's own work.
    const double socketUs = median(echo.socket);
    std::printf(
        "  bare WebSocket round trip of a keystroke message %.1f us; the node beyond raw echo and that "
        "round trip: %.1f us\n",
        socketUs, nodeEchoUs - rawEchoUs - socketUs);
    std::printf("node memory: idle %.1f MiB, peak %.1f MiB above idle\n", idle->vmRssKib / 1024.0, peakMib);
    std::printf(
        "RESULT terminal_throughput node_mib_s=%.1f raw_pty_mib_s=%.1f ratio=%.3f target_ratio=%.2f %s\n",
        median(nodeRates), median(rawRates), rateRatio, kThroughputTarget, ratePass ? "PASS" : "FAIL");
    std::printf("RESULT terminal_echo node_us=%.1f raw_pty_us=%.1f ratio=%.2f target_ratio=%.1f %s\n",
                nodeEchoUs, rawEchoUs, echoRatio, kEchoTarget, echoPass ? "PASS" : "FAIL");
    std::printf("RESULT terminal_memory peak_above_idle_mib=%.1f target_mib=%.0f %s\n", peakMib,
                kMemoryTargetMib, memoryPass ? "PASS" : "FAIL");
    co_return ratePass&& echoPass&& memoryPass;
}

}  // namespace
}  // namespace velkarin::bench

int main(int argc, char** argv) {
    using namespace velkarin;
    bench::BenchArgs args;
    args.numbers = {{"mib", 256}, {"runs", 3}, {"keys", 1000}, {"slow-seconds", 10}};
    if (auto parsed = bench::parseBenchArgs(argc, argv, args); !parsed) {
        std::cerr << parsed.message()
                  << "\nusage: bench_connection_terminal [--node PATH] [--mib 256] [--runs 3] [--keys 1000] "
                     "[--slow-seconds 10]\n";
        return 2;
    }
    return bench::runMeasurement("bench_connection_terminal", [&args] { return bench::measure(args); });
}

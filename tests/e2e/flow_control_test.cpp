// Flow control of a turn's output through the real node: when the panel stops reading, the node
// must hold the CLI back through its full pipe instead of growing its memory, and once the panel
// reads again every byte must arrive whole and in order, followed by exactly one `exit`.
//
// The panel here is a small WebSocket server on this test's own event loop, so that it can stop
// reading from its socket entirely (the devpanel always reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "background_process.hpp"
#include "test_support.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
using namespace std::chrono_literals;
using testing::BackgroundProcess;
using testing::TempDir;

// The stand-in CLI prints "1\n2\n...\n8000000\n" (about 63 MB), far more than the socket buffers
// and the node's send queue hold together (about 14 MiB), as fast as it can.
constexpr uint64_t kLines = 8'000'000;
constexpr auto kStall = 3s;                       //!< how long the panel reads nothing
constexpr uint64_t kAllowedGrowth = 48ull << 20;  //!< node RSS above idle during the stall, at most

// One line of /proc/<pid>/status ("VmRSS") in bytes; 0 when the process is gone.
uint64_t statusBytes(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// True while `pid` runs (exists and has not ended as a zombie).
bool running(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Checks text that arrives in pieces against "1\n2\n3\n...": every line whole and in order.
class SequenceCheck {
  public:
    void feed(std::string_view text) {
        while (!text.empty() && problem_.empty()) {
            const size_t newline = text.find('\n');
            if (newline == std::string_view::npos) {
                partial_.append(text);
                return;
            }
            partial_.append(text.substr(0, newline));
            if (partial_ != expected_)
                problem_ = "line " + std::to_string(lines_ + 1) + " is \"" + partial_.substr(0, 40) + "\"";
            partial_.clear();
            increment(expected_);
            ++lines_;
            text.remove_prefix(newline + 1);
        }
    }
    uint64_t lines() const { return lines_; }
    //! Empty while everything matched and nothing is left half a line.
    std::string problem() const {
        return problem_.empty() && !partial_.empty() ? "unfinished line" : problem_;
    }

  private:
    static void increment(std::string& number) {
        size_t i = number.size();
        while (i > 0 && number[i - 1] == '9') number[--i] = '0';
        if (i == 0)
            number.insert(number.begin(), '1');
        else
            ++number[i - 1];
    }

    std::string expected_ = "1";
    std::string partial_;
    uint64_t lines_ = 0;
    std::string problem_;
};

// Built outside the coroutines: g++ 12 rejects braced lists of string literals inside them.
json::value welcomeMessage() {
    return {{"t", "welcome"}, {"deviceId", "d"}, {"level", "auto"}};
}
json::value runMessage() {
    return {
        {"t", "run"},
        {"id", "flood"},
        {"body",
         {{"runId", "flood"}, {"agentId", "atlas"}, {"prompt", "x"}, {"model", "m"}, {"timeoutSec", 120}}}};
}
json::value pingMessage() {
    return {{"t", "ping"}};
}

// The panel's end of one device connection.
class Panel {
  public:
    Panel() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    asio::io_context& io() { return io_; }
    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    //! Accepts the node's WebSocket (any bearer token), waits for its hello and welcomes it.
    asio::awaitable<void> welcomeNode() {
        // Two statements: g++ 12 miscompiles a co_await inside the arguments of a call.
        tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
        ws_.emplace(std::move(socket));
        ws_->read_message_max(0);
        co_await ws_->async_accept(asio::use_awaitable);
        while ((co_await read()).at("t") != "hello") {
        }
        co_await send(welcomeMessage());
    }

    asio::awaitable<json::object> read() {
        buffer_.consume(buffer_.size());
        co_await ws_->async_read(buffer_, asio::use_awaitable);
        auto parsed = common::parseJson(beast::buffers_to_string(buffer_.data()));
        if (!parsed || !parsed->is_object())
            throw std::runtime_error("the node sent a frame that is not JSON");
        co_return std::move(parsed->get_object());
    }

    asio::awaitable<void> send(const json::value& message) {
        ws_->text(true);
        co_await ws_->async_write(asio::buffer(common::stringifyJson(message)), asio::use_awaitable);
    }

    asio::awaitable<void> sleep(std::chrono::milliseconds duration) {
        asio::steady_timer timer(io_, duration);
        co_await timer.async_wait(asio::use_awaitable);
    }

  private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::optional<websocket::stream<tcp::socket>> ws_;
    beast::flat_buffer buffer_;
};

// What the panel saw of the turn.
struct Outcome {
    enum class Next { Read, Ping, Done };

    bool finished = false;
    std::string failure;
    uint64_t idle = 0;       //!< node VmRSS before the turn
    uint64_t stallPeak = 0;  //!< largest node VmRSS seen while the panel read nothing
    bool heldBack = false;   //!< the CLI was still printing when the stall ended
    SequenceCheck stdoutText;
    std::string stderrText;
    int terminalEvents = 0;
    int64_t exitCode = -1;
    int eventsAfterExit = 0;

    //! Takes one message of the node. After the terminal event the panel pings: anything the node
    //! sends before its pong was sent before it, so the pong closes the turn.
    Next take(const json::object& m) {
        if (m.at("t") == "pong") return Next::Done;
        if (m.at("t") != "run_event" || m.at("id") != "flood") return Next::Read;
        const auto& event = m.at("event").as_object();
        const auto& type = event.at("type").as_string();
        if (terminalEvents > 0) {
            ++eventsAfterExit;
        } else if (type == "stdout") {
            stdoutText.feed(event.at("text").as_string());
        } else if (type == "stderr") {
            stderrText += event.at("text").as_string();
        } else if (type == "exit" || type == "error") {
            ++terminalEvents;
            if (type == "exit") exitCode = event.at("exitCode").as_int64();
            return Next::Ping;
        }
        return Next::Read;
    }
};

// The sanitizer options for the node (ignored by a build without AddressSanitizer). Freed memory
// waits in a quarantine before reuse, 256 MiB by default, which this test would count as growth; a
// small quarantine keeps the measure about the memory the node actually holds.
std::string asanOptions() {
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return std::string(inherited && *inherited ? std::string(inherited) + ":" : "") + "quarantine_size_mb=4";
}

uint64_t residentBytes(pid_t pid) {
    return statusBytes(pid, "VmRSS");
}

asio::awaitable<void> stalledTurn(Panel& panel, pid_t node, std::filesystem::path cliPidFile, Outcome& out) {
    co_await panel.welcomeNode();
    co_await panel.sleep(300ms);  // start-up settles before its size counts as idle
    out.idle = residentBytes(node);
    co_await panel.send(runMessage());
    bool stalled = false;
    for (;;) {
        const json::object message = co_await panel.read();
        const auto next = out.take(message);
        if (next == Outcome::Next::Done) co_return;
        if (next == Outcome::Next::Ping) co_await panel.send(pingMessage());
        if (!stalled && out.stdoutText.lines() > 0) {
            // The CLI floods now; read nothing for a while and watch the node's size.
            stalled = true;
            const auto until = std::chrono::steady_clock::now() + kStall;
            while (std::chrono::steady_clock::now() < until) {
                out.stallPeak = std::max(out.stallPeak, residentBytes(node));
                co_await panel.sleep(20ms);
            }
            pid_t cli = 0;
            std::ifstream(cliPidFile) >> cli;
            out.heldBack = cli > 0 && running(cli);
        }
    }
}

TEST(NodeFlowControl, AStalledPanelHoldsTheCliBackAndLosesNothing) {
    Panel panel;
    TempDir home;
    home.write("cfg/node.json",
               R"({"panelUrl":"http://127.0.0.1:)" + std::to_string(panel.port()) +
                   R"(","deviceId":"d","token":"t"})",
               0600);
    const auto cliPidFile = home.path() / "cli.pid";
    // The node probes `agy --version` before its hello; the turn runs the flood (same pid after exec).
    home.write("bin/agy",
               "#!/bin/sh\ncase \"$1\" in --version) echo 1.0.0; exit 0;; esac\necho $$ > " +
                   cliPidFile.string() + "\nexec seq 1 " + std::to_string(kLines) + "\n",
               0755);
    BackgroundProcess node({testing::builtProgram("velkarin-node"), "run"},
                           {.env = {{"HOME", home.path().string()},
                                    {"PATH", (home.path() / "bin").string() + ":/usr/bin:/bin"},
                                    {"VELKARIN_NODE_CONFIG", (home.path() / "cfg/node.json").string()},
                                    {"ASAN_OPTIONS", asanOptions()}},
                            .cwd = home.path()});

    Outcome out;
    asio::co_spawn(panel.io(), stalledTurn(panel, node.pid(), cliPidFile, out), [&out](std::exception_ptr e) {
        out.finished = true;
        if (!e) return;
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            out.failure = x.what();
        }
    });
    panel.io().run_for(60s);
    ASSERT_TRUE(out.finished) << "the turn did not end in time; node output: " << node.out() << node.err();
    ASSERT_EQ(out.failure, "") << node.out() << node.err();

    ASSERT_GT(out.idle, 0u);
    EXPECT_LT(out.stallPeak, out.idle + kAllowedGrowth)
        << "idle " << (out.idle >> 20) << " MiB, peak " << (out.stallPeak >> 20)
        << " MiB while the panel stalled";
    EXPECT_TRUE(out.heldBack) << "the CLI finished while nobody read: its output went into the node's memory";
    EXPECT_EQ(out.stdoutText.problem(), "");
    EXPECT_EQ(out.stdoutText.lines(), kLines);
    EXPECT_EQ(out.stderrText, "");
    EXPECT_EQ(out.terminalEvents, 1);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(out.eventsAfterExit, 0);
}

}  // namespace
}  // namespace velkarin

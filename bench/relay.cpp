// How fast and how lean the device node relays a turn's output to the panel.
//
// A small WebSocket panel in this process runs the real `velkarin-node run` with a stand-in `agy`
// on its PATH that prints 256 MiB of text lines, sends one `run`, and measures two things:
//  1. throughput: bytes of stdout text per second reaching the panel, from sending `run` to the
//     `exit` event, against reading the same producer's output from a plain pipe in the same run
//     (median of several runs each); target: the relay reaches at least half of the pipe rate;
//  2. memory under a slow panel that reads 2 MiB and then sleeps 100 ms: the node's peak resident
//     size (VmRSS polled every 5 ms, and VmHWM at the end) above its idle size before the turn, on a
//     fresh node; target: at most 32 MiB above idle.
// Every byte that arrives is checked for order and content, so a lossy relay cannot pass.
// Prints the rates, the ratio, the sizes and one PASS or FAIL line per target; exits 1 on a FAIL.
// It also prints how busy the node and this panel were during the turns (share of one core): a node
// near 100% while the panel idles means the node's own work is the limit.
//
//   bench_relay [--node PATH] [--mib N] [--runs N]   (default: velkarin-node beside this program)
//   bench_relay --produce BYTES                      (the stand-in's producer, writes to stdout)
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = velkarin::common::json;
namespace asio = velkarin::asio;
namespace beast = velkarin::beast;
namespace websocket = velkarin::websocket;
using tcp = velkarin::tcp;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kThroughputTarget = 1.0 / 2.0;              //!< relay rate over pipe rate, at least
constexpr double kMemoryTargetMiB = 32.0;                    //!< peak RSS above idle, at most
constexpr size_t kSlowReadBytes = 2u << 20;                  //!< the slow panel reads this much ...
constexpr auto kSlowPause = std::chrono::milliseconds(100);  //!< ... then sleeps this long
constexpr unsigned kPhaseTimeoutSec = 300;  //!< a phase that takes longer has hung: the bench ends

// The producer's output: this 64-byte line over and over (64 divides the block size, so a block
// always starts at the start of a line).
constexpr std::string_view kLine = "relay line: the quick brown fox jumps over the lazy dog 0123456\n";
constexpr size_t kBlockBytes = 65536;
static_assert(kLine.size() == 64 && kBlockBytes % kLine.size() == 0);

const std::string& patternBlock() {
    static const std::string block = [] {
        std::string b;
        while (b.size() < kBlockBytes + kLine.size()) b += kLine;
        return b;
    }();
    return block;
}

// Checks that text arriving piece by piece is exactly the producer's output, in order.
struct PatternCheck {
    uint64_t offset = 0;
    bool ok = true;

    void feed(std::string_view text) {
        const std::string& block = patternBlock();
        while (!text.empty()) {
            const size_t phase = offset % kLine.size();
            const size_t n = std::min(text.size(), kBlockBytes);
            if (std::memcmp(text.data(), block.data() + phase, n) != 0) ok = false;
            offset += n;
            text.remove_prefix(n);
        }
    }
};

int produce(uint64_t bytes) {
    const std::string& block = patternBlock();
    uint64_t written = 0;
    while (written < bytes) {
        const size_t phase = written % kLine.size();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes - written, kBlockBytes));
        const ssize_t w = ::write(STDOUT_FILENO, block.data() + phase, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return 1;
        written += static_cast<uint64_t>(w);
    }
    return 0;
}

[[noreturn]] void onPhaseTimeout(int) {
    constexpr char text[] = "bench_relay: a phase did not finish in time\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(2);
}

// Starts `argv` with exactly `env`; its standard output goes to `outFd`, its standard error to
// `errFd`. The child gets SIGTERM when this program ends, so no node outlives a failed run.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd, int errFd) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A value in kB from /proc/<pid>/status ("VmRSS", "VmHWM"), in bytes; 0 when unreadable.
uint64_t procStatusBytes(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

// CPU time (user and system) a process has used so far, in seconds.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold spaces) start at its closing parenthesis;
    // utime and stime are the 14th and 15th fields of the line.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time this thread has used so far, in seconds.
double threadCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Polls a process's VmRSS every 5 ms and keeps the largest value seen.
class RssWatch {
  public:
    explicit RssWatch(pid_t pid)
        : thread_([this, pid](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  peak_ = std::max<uint64_t>(peak_, procStatusBytes(pid, "VmRSS"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    uint64_t peak() const { return peak_; }

  private:
    std::atomic<uint64_t> peak_{0};
    std::jthread thread_;
};

// The folder of one benchmark: the stand-in `agy`, the node's settings and its log.
struct Workspace {
    fs::path root;
    fs::path agy;

    Workspace(const fs::path& self, uint64_t bytes) {
        std::string tmpl = (fs::temp_directory_path() / "bench-relay-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        root = tmpl;
        fs::create_directories(root / "bin");
        fs::create_directories(root / "cfg");
        fs::permissions(root / "cfg", fs::perms::owner_all);
        agy = root / "bin" / "agy";
        // The node probes `agy --version` before every hello; a turn gets the producer.
        std::ofstream(agy) << "#!/bin/sh\ncase \"$1\" in --version) echo 1.0.0; exit 0;; esac\nexec '"
                           << self.string() << "' --produce " << bytes << "\n";
        fs::permissions(agy, fs::perms::owner_all);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::vector<std::string> env() const {
        return {"HOME=" + root.string(), "PATH=" + (root / "bin").string() + ":/usr/bin:/bin",
                "VELKARIN_NODE_CONFIG=" + (root / "cfg" / "node.json").string()};
    }
};

struct Transfer {
    uint64_t bytes = 0;
    double seconds = 0;
    bool intact = false;  //!< every byte arrived, in order, as produced
    std::string problem;
};

// The baseline: the same producer read from a plain pipe in 64 KiB reads.
Transfer readPipe(const Workspace& ws, uint64_t expected) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto start = Clock::now();
    const pid_t pid = spawn({ws.agy.string(), "-p=x"}, ws.env(), fds[1], devNull);
    ::close(fds[1]);
    ::close(devNull);
    PatternCheck check;
    std::string buffer(kBlockBytes, '\0');
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        check.feed(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    const auto end = Clock::now();
    ::close(fds[0]);
    const int code = waitExit(pid);
    Transfer t{check.offset, std::chrono::duration<double>(end - start).count(), false, ""};
    t.intact = check.ok && check.offset == expected && code == 0;
    if (!t.intact) t.problem = "producer exit " + std::to_string(code);
    return t;
}

// A panel that serves one device connection at a time, synchronously.
class Panel {
  public:
    Panel() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

    uint16_t port() const { return acceptor_.local_endpoint().port(); }

    //! Accepts the node's WebSocket (any bearer token), waits for its hello and welcomes it.
    void acceptNode() {
        ws_.emplace(io_);
        acceptor_.accept(ws_->next_layer());
        ws_->read_message_max(0);
        ws_->accept();
        for (;;) {
            auto message = readMessage();
            if (message.at("t") == "hello") break;
        }
        send({{"t", "welcome"}, {"deviceId", "d"}, {"level", "auto"}});
    }

    void send(const json::value& message) {
        ws_->text(true);
        ws_->write(asio::buffer(velkarin::common::stringifyJson(message)));
    }

    //! Starts turn `id` and reads until its terminal event; `slow` reads 2 MiB, then pauses.
    Transfer runTurn(const std::string& id, uint64_t expected, bool slow) {
        send({{"t", "run"},
              {"id", id},
              {"body",
               {{"runId", id}, {"agentId", "bench"}, {"prompt", "x"}, {"model", "m"}, {"timeoutSec", 600}}}});
        const auto start = Clock::now();
        PatternCheck check;
        size_t sincePause = 0;
        Transfer t;
        for (;;) {
            const size_t frameBytes = readFrame();
            sincePause += frameBytes;
            if (slow && sincePause >= kSlowReadBytes) {
                std::this_thread::sleep_for(kSlowPause);
                sincePause = 0;
            }
            if (auto text = quickStdoutText(id)) {
                check.feed(*text);
                continue;
            }
            json::monotonic_resource storage(scratch_.data(), scratch_.size());
            const json::value parsed = parseFrame(&storage);
            const auto& m = parsed.as_object();
            if (m.at("t") != "run_event" || m.at("id") != id.c_str()) continue;
            const auto& event = m.at("event").as_object();
            const auto& type = event.at("type").as_string();
            if (type == "stdout") {
                check.feed(event.at("text").as_string());
            } else if (type == "exit") {
                t.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                const auto code = event.at("exitCode").as_int64();
                if (code != 0) t.problem = "exit code " + std::to_string(code);
                break;
            } else if (type == "error") {
                t.problem = "error event: " + std::string(event.at("message").as_string());
                break;
            } else if (type == "stderr") {
                t.problem = "stderr: " + std::string(event.at("text").as_string());
            }
        }
        t.bytes = check.offset;
        t.intact = t.problem.empty() && check.ok && check.offset == expected;
        if (t.problem.empty() && !t.intact) t.problem = "content differs from the producer's output";
        return t;
    }

    //! Drops the connection without a closing handshake (the node is about to be stopped).
    void drop() {
        beast::error_code ignored;
        if (ws_) ws_->next_layer().close(ignored);
        ws_.reset();
    }

  private:
    // Reads the next frame into the reused buffer; its size in bytes.
    size_t readFrame() {
        buffer_.consume(buffer_.size());
        ws_->read(buffer_);
        return buffer_.size();
    }

    // The stdout text of the frame in the buffer when the frame is exactly the compact form a
    // stdout event of turn `id` takes and its text holds no escape but "\n"; else nothing, and the
    // frame is parsed in full. This panel must read faster than any node it measures, and a JSON
    // parser decodes a string with an escape in every line at only about 500 MiB/s.
    std::optional<std::string_view> quickStdoutText(const std::string& id) {
        const std::string_view frame(static_cast<const char*>(buffer_.data().data()), buffer_.size());
        const std::string prefix =
            R"({"t":"run_event","id":")" + id + R"(","event":{"type":"stdout","text":")";
        constexpr std::string_view suffix = R"("}})";
        if (frame.size() < prefix.size() + suffix.size() || !frame.starts_with(prefix) ||
            !frame.ends_with(suffix))
            return std::nullopt;
        const std::string_view body =
            frame.substr(prefix.size(), frame.size() - prefix.size() - suffix.size());
        decoded_.clear();
        size_t i = 0;
        while (i < body.size()) {
            const auto* escape =
                static_cast<const char*>(std::memchr(body.data() + i, '\\', body.size() - i));
            const size_t j = escape ? static_cast<size_t>(escape - body.data()) : body.size();
            decoded_.append(body.data() + i, j - i);
            if (j == body.size()) break;
            if (j + 1 == body.size() || body[j + 1] != 'n') return std::nullopt;
            decoded_.push_back('\n');
            i = j + 2;
        }
        return std::string_view(decoded_);
    }

    // Parses the frame in the buffer into `storage` (a JSON object, or an exception). Parsing into
    // reused storage keeps this panel's cost per frame low, so that it reads faster than any node.
    json::value parseFrame(json::storage_ptr storage) {
        parser_.reset(std::move(storage));
        json::error_code ec;
        parser_.write(static_cast<const char*>(buffer_.data().data()), buffer_.size(), ec);
        if (ec) throw std::runtime_error("the node sent a frame that is not JSON");
        json::value v = parser_.release();
        if (!v.is_object()) throw std::runtime_error("the node sent a frame that is not an object");
        return v;
    }

    json::object readMessage() {
        readFrame();
        return std::move(parseFrame({}).as_object());
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::optional<websocket::stream<tcp::socket>> ws_;
    beast::flat_buffer buffer_;
    json::parser parser_;
    std::string decoded_;
    std::vector<unsigned char> scratch_ = std::vector<unsigned char>(1u << 20);
};

// One running `velkarin-node run` connected to the panel, its log in the workspace.
class Node {
  public:
    Node(const fs::path& program, const Workspace& ws, Panel& panel) : panel_(panel) {
        std::ofstream(ws.root / "cfg" / "node.json")
            << R"({"panelUrl":"http://127.0.0.1:)" << panel.port() << R"(","deviceId":"d","token":"t"})";
        fs::permissions(ws.root / "cfg" / "node.json", fs::perms::owner_read | fs::perms::owner_write);
        log_ = ws.root / "node.log";
        const int logFd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        pid_ = spawn({program.string(), "run"}, ws.env(), logFd, logFd);
        ::close(logFd);
        panel.acceptNode();
        // Let the start-up settle (CLI probe, first status report) before its size counts as idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Node() {
        ::kill(pid_, SIGTERM);
        panel_.drop();
        waitExit(pid_);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    pid_t pid() const { return pid_; }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    Panel& panel_;
    fs::path log_;
    pid_t pid_ = -1;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mibPerSecond(const Transfer& t) {
    return static_cast<double>(t.bytes) / kMiB / t.seconds;
}

bool reportBroken(const std::string& what, const Transfer& t, const Node* node) {
    if (t.intact) return false;
    std::cout << "FAIL " << what << ": " << t.problem << " (" << t.bytes << " bytes arrived)\n";
    if (node) std::cout << "node log:\n" << node->log() << "\n";
    return true;
}

struct Args {
    fs::path node;
    uint64_t bytes = 256ull << 20;
    int runs = 3;
};

Args parseArgs(int argc, char** argv) {
    Args args;
    args.node = fs::canonical("/proc/self/exe").parent_path() / "velkarin-node";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--node")
            args.node = argv[i + 1];
        else if (key == "--mib")
            args.bytes = std::stoull(argv[i + 1]) << 20;
        else if (key == "--runs")
            args.runs = std::max(1, std::stoi(argv[i + 1]));
        else
            throw std::runtime_error("unknown option " + key);
    }
    return args;
}

int benchmark(const Args& args) {
    const fs::path self = fs::canonical("/proc/self/exe");
    Workspace ws(self, args.bytes);
    Panel panel;
    const double mib = static_cast<double>(args.bytes) / kMiB;
    bool passed = true;

    // Throughput: pipe and relay runs alternate, so a change in machine load hits both alike.
    std::vector<double> pipeRates, relayRates, nodeCpu, panelCpu;
    uint64_t fastPeak = 0, fastIdle = 0;
    {
        ::alarm(kPhaseTimeoutSec);
        Node node(args.node, ws, panel);
        fastIdle = procStatusBytes(node.pid(), "VmRSS");
        RssWatch watch(node.pid());
        for (int i = 0; i < args.runs; ++i) {
            const auto pipe = readPipe(ws, args.bytes);
            if (reportBroken("pipe baseline", pipe, nullptr)) return 1;
            pipeRates.push_back(mibPerSecond(pipe));
            const double nodeBefore = processCpuSeconds(node.pid()), panelBefore = threadCpuSeconds();
            const auto relay = panel.runTurn("fast" + std::to_string(i), args.bytes, false);
            if (reportBroken("relay", relay, &node)) return 1;
            relayRates.push_back(mibPerSecond(relay));
            nodeCpu.push_back((processCpuSeconds(node.pid()) - nodeBefore) / relay.seconds);
            panelCpu.push_back((threadCpuSeconds() - panelBefore) / relay.seconds);
        }
        fastPeak = std::max(watch.peak(), procStatusBytes(node.pid(), "VmHWM"));
    }
    const double pipeRate = median(pipeRates), relayRate = median(relayRates);
    const double ratio = relayRate / pipeRate;
    std::printf("pipe baseline: %8.1f MiB/s  (median of %d reads of %.0f MiB)\n", pipeRate, args.runs, mib);
    std::printf("node relay:    %8.1f MiB/s  (median of %d turns of %.0f MiB, run to exit)\n", relayRate,
                args.runs, mib);
    std::printf("ratio:         %8.3f       (target >= %.3f)\n", ratio, kThroughputTarget);
    std::printf("  busy during the turns: node %.0f%% of a core, this panel %.0f%% (medians)\n",
                median(nodeCpu) * 100, median(panelCpu) * 100);
    std::printf("  node RSS during the fast turns: idle %.1f MiB, peak %.1f MiB\n",
                static_cast<double>(fastIdle) / kMiB, static_cast<double>(fastPeak) / kMiB);
    const bool fastOk = ratio >= kThroughputTarget;
    passed &= fastOk;
    std::printf("%s throughput: relay at %.0f%% of the pipe rate\n", fastOk ? "PASS" : "FAIL", ratio * 100);

    // Memory under a slow panel, on a fresh node so that the fast turns' heap does not count.
    {
        ::alarm(kPhaseTimeoutSec);
        Node node(args.node, ws, panel);
        const uint64_t idle = procStatusBytes(node.pid(), "VmRSS");
        RssWatch watch(node.pid());
        const auto slow = panel.runTurn("slow", args.bytes, true);
        if (reportBroken("slow relay", slow, &node)) return 1;
        const uint64_t polled = watch.peak();
        const uint64_t hwm = procStatusBytes(node.pid(), "VmHWM");
        const double above = static_cast<double>(std::max(polled, hwm) - idle) / kMiB;
        std::printf("slow panel (%zu MiB per %lld ms): %.1f MiB in %.1f s (%.1f MiB/s)\n",
                    kSlowReadBytes >> 20, static_cast<long long>(kSlowPause.count()), mib, slow.seconds,
                    mibPerSecond(slow));
        std::printf("  node RSS: idle %.1f MiB, polled peak %.1f MiB, VmHWM %.1f MiB\n",
                    static_cast<double>(idle) / kMiB, static_cast<double>(polled) / kMiB,
                    static_cast<double>(hwm) / kMiB);
        const bool memOk = above <= kMemoryTargetMiB;
        passed &= memOk;
        std::printf("%s memory: peak %.1f MiB above idle (target <= %.0f MiB)\n", memOk ? "PASS" : "FAIL",
                    above, kMemoryTargetMiB);
    }
    ::alarm(0);
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--produce") return produce(std::stoull(argv[2]));
    ::signal(SIGALRM, onPhaseTimeout);
    try {
        return benchmark(parseArgs(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "bench_relay: " << e.what() << "\n";
        return 2;
    }
}

/*
 * Provides the computer-use test helpers: a backend and an overlay that record each call as a line
 * of text under their own mutex, a bridge running on two private thread pools, and a blocking
 * loopback TCP client. The backend can be told to refuse, and it still records the call before
 * failing, so tests can see what was attempted. The overlay refuses creation through its public
 * refuse_creation member, and in that case it records nothing. BridgeFixture starts the bridge in
 * its constructor and reads the port from the URL the bridge reports. talk() sends its parts, then
 * reads until the peer closes or the time limit runs out, and RawAnswer splits the captured bytes
 * into status, reason, head and body.
 */
#include "cu_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "velkarin/common/atomic_file.hpp"

namespace velkarin::desktop::testing {

std::shared_ptr<AppState> unpaired_state(const std::filesystem::path& dir, asio::any_io_executor runtime,
                                         std::shared_ptr<ComputerUse> cu) {
    // The settings and node config files go inside dir so each test keeps its files apart; there
    // is no runner, no bridge URL or token and no vault, and cu becomes the computer-use side.
    return std::make_shared<AppState>(AppStateInit{.settings_path = dir / "ayarlar.json",
                                                   .node_config_path = dir / "dugum.json",
                                                   .runner_path = std::nullopt,
                                                   .bridge_url = std::nullopt,
                                                   .bridge_token = std::nullopt,
                                                   .config = AppConfig{},
                                                   .vault = nullptr,
                                                   .runtime = std::move(runtime),
                                                   .computer_use = std::move(cu)});
}

namespace {

// Gives each pointer operation the word used in the recorded lines; the trailing "?" is only
// reached for a value outside the four listed enumerators.
std::string pointer_name(platform_driver::Pointer op) {
    switch (op) {
        case platform_driver::Pointer::Move:
            return "move";
        case platform_driver::Pointer::Click:
            return "click";
        case platform_driver::Pointer::DoubleClick:
            return "double_click";
        case platform_driver::Pointer::RightClick:
            return "right_click";
    }
    return "?";
}

}  // namespace

common::Status RecordingBackend::pointer(platform_driver::Pointer op, int32_t x, int32_t y) {
    std::lock_guard hold(mutex_);
    // The call is recorded before the refusal check, so a refused click still shows up in calls();
    // a click at (40, 50) records "click 40 50".
    calls_.push_back(pointer_name(op) + " " + std::to_string(x) + " " + std::to_string(y));
    if (refusal_) return common::fail(*refusal_);
    return common::Ok{};
}

common::Status RecordingBackend::keystrokes(platform_driver::Keystrokes kind, const std::string& text) {
    std::lock_guard hold(mutex_);
    // A Key keystroke is recorded as "key <text>"; every other kind is recorded as "type <text>".
    calls_.push_back((kind == platform_driver::Keystrokes::Key ? "key " : "type ") + text);
    if (refusal_) return common::fail(*refusal_);
    return common::Ok{};
}

common::Status RecordingBackend::open_link(const std::string& url) {
    std::lock_guard hold(mutex_);
    calls_.push_back("open " + url);
    if (refusal_) return common::fail(*refusal_);
    return common::Ok{};
}

common::Status RecordingBackend::capture_to(const std::filesystem::path& path) {
    std::lock_guard hold(mutex_);
    calls_.push_back("capture");
    // The target path is kept even when the call is refused; only a call that is not refused
    // writes capture_bytes_ to that path, atomically, and a write error becomes the call's result.
    capture_path_ = path;
    if (refusal_) return common::fail(*refusal_);
    if (auto written = common::atomicWriteFile(path, capture_bytes_); !written) return written.error();
    return common::Ok{};
}

// Returns a copy taken under the lock, so a test can inspect it while other threads keep calling
// the backend.
std::vector<std::string> RecordingBackend::calls() {
    std::lock_guard hold(mutex_);
    return calls_;
}

// nullopt clears the refusal; a message makes every later pointer, keystroke, link and capture
// call fail with that message.
void RecordingBackend::refuse_with(std::optional<std::string> message) {
    std::lock_guard hold(mutex_);
    refusal_ = std::move(message);
}

void RecordingBackend::capture_writes(std::string bytes) {
    std::lock_guard hold(mutex_);
    capture_bytes_ = std::move(bytes);
}

std::optional<std::filesystem::path> RecordingBackend::last_capture_path() {
    std::lock_guard hold(mutex_);
    return capture_path_;
}

common::Status RecordingOverlay::ensure_created() {
    std::lock_guard hold(mutex_);
    // A refusal returns before anything is recorded, leaving steps() and exists() untouched;
    // otherwise only the first successful call records "create" and counts a creation.
    if (refuse_creation) return common::fail(*refuse_creation);
    if (!exists_) {
        exists_ = true;
        ++creations_;
        steps_.push_back("create");
    }
    return common::Ok{};
}

bool RecordingOverlay::exists() {
    std::lock_guard hold(mutex_);
    return exists_;
}

void RecordingOverlay::ignore_mouse() {
    std::lock_guard hold(mutex_);
    steps_.push_back("ignore");
}

// Records the window position it was given, not the cursor point, for example "move 24 34".
void RecordingOverlay::move_to(OverlayPosition p) {
    std::lock_guard hold(mutex_);
    steps_.push_back("move " + std::to_string(p.x) + " " + std::to_string(p.y));
}

void RecordingOverlay::show() {
    std::lock_guard hold(mutex_);
    steps_.push_back("show");
}

void RecordingOverlay::hide() {
    std::lock_guard hold(mutex_);
    steps_.push_back("hide");
}

// Stores the payload as serialised JSON so tests can compare the member order and the null members
// exactly.
void RecordingOverlay::send_update(const common::json::value& payload) {
    std::lock_guard hold(mutex_);
    steps_.push_back("send " + common::stringifyJson(payload));
}

std::vector<std::string> RecordingOverlay::steps() {
    std::lock_guard hold(mutex_);
    return steps_;
}

int RecordingOverlay::creations() {
    std::lock_guard hold(mutex_);
    return creations_;
}

BridgeFixture::BridgeFixture(BridgeOptions options) {
    auto cu = std::make_shared<ComputerUse>(ComputerUse{backend, overlay});
    // The bridge runs its work on the runtime pool and hands blocking work to the blocking pool; a
    // failed start throws, so the test stops during construction.
    auto started = start_bridge_server(runtime.get_executor(), blocking.get_executor(), cu, options);
    if (!started) throw std::runtime_error("bridge did not start: " + started.message());
    info = *started;
    // The port is taken from the digits after the last colon of the reported URL, so a URL ending
    // in ":43817" gives 43817.
    port = static_cast<unsigned short>(std::stoi(info.url.substr(info.url.rfind(':') + 1)));
}

BridgeFixture::~BridgeFixture() {
    // The runtime pool is stopped before it is joined so that join() returns even if work is still
    // queued there; the blocking pool is only joined.
    runtime.stop();
    runtime.join();
    blocking.join();
}

unsigned RawAnswer::status() const {
    // The status is the three characters after "HTTP/1.1 " at bytes 9 to 11, so "HTTP/1.1 404
    // Error" gives 404; a capture shorter than 12 bytes or lacking that prefix gives 0.
    if (!bytes.starts_with("HTTP/1.1 ") || bytes.size() < 12) return 0;
    return static_cast<unsigned>(std::stoi(bytes.substr(9, 3)));
}

std::string RawAnswer::reason() const {
    const auto line_end = bytes.find("\r\n");
    // The reason starts at byte 13, after the status code and a space; for "HTTP/1.1 404
    // Error\r\n" the line ends at 18, so the reason is bytes 13 to 17, "Error", and a shorter
    // status line gives an empty reason.
    if (line_end == std::string::npos || line_end < 13) return {};
    return bytes.substr(13, line_end - 13);
}

std::string RawAnswer::head() const {
    const auto end = bytes.find("\r\n\r\n");
    // With no blank line, the whole capture counts as the head and body() returns empty; when the
    // blank line is found, the head keeps the CRLF CRLF that ends it.
    return end == std::string::npos ? bytes : bytes.substr(0, end + 4);
}

std::string RawAnswer::body() const {
    const auto end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
}

namespace {

int connect_loopback(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("connect");
    }
    return fd;
}

}  // namespace

void send_and_close(unsigned short port, const std::string& bytes) {
    const int fd = connect_loopback(port);
    // MSG_NOSIGNAL stops a send to a peer that has already closed from raising SIGPIPE; the result
    // is ignored because only the attempt matters here.
    if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::close(fd);
}

RawAnswer talk(unsigned short port, const std::vector<std::string>& parts, std::chrono::milliseconds gap,
               std::chrono::milliseconds limit) {
    const int fd = connect_loopback(port);
    // The limit is measured from connection time, so the gaps and the sending use up part of it
    // before any reading starts.
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < parts.size(); ++i) {
        // The pause falls only between parts, never before the first.
        if (i > 0 && gap.count() > 0) std::this_thread::sleep_for(gap);
        size_t sent = 0;
        // send may take only part of the buffer, so it is repeated; an error or a zero return
        // gives up on this part and moves on to the next.
        while (sent < parts[i].size()) {
            const ssize_t n = ::send(fd, parts[i].data() + sent, parts[i].size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }
    RawAnswer answer;
    const auto deadline = start + limit;
    for (;;) {
        // Each poll waits only for the time left before the deadline; a timeout or a poll error
        // stops reading and leaves closed false.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A recv return of 0 (an orderly close) or an error counts as the server closing, and this
        // is the only place closed is set.
        if (n <= 0) {
            answer.closed = true;
            break;
        }
        answer.bytes.append(buffer, static_cast<size_t>(n));
    }
    // took covers sending, the pauses and the reading, so tests can check how quickly the server
    // answered or dropped the connection.
    answer.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ::close(fd);
    return answer;
}

}  // namespace velkarin::desktop::testing

/*
 * Starts the devpanel program as a child with its output in a log file, waits for the JSON ready
 * line it prints first, and reads the url, the pairing code and the control token from it. Each
 * control helper builds one HTTP/1.1 request and sends it on a new loopback connection through
 * exchange, which runs its own io_context until the answer has been read; requestOk turns every
 * status other than 200 into an exception. waitFor repeats long polls on /control/messages until
 * messages arrive or its deadline has passed. stop reaps the child and clears pid_, so afterwards
 * the destructor does nothing.
 */
#include "devpanel_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "velkarin/common/asio.hpp"

namespace velkarin::testing {

namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

// Control answers may carry several messages of up to 100 MiB each.
constexpr uint64_t kMaxAnswerBytes = 1024ull * 1024 * 1024;
// Time allowed for the devpanel to print its ready line.
constexpr auto kStartTimeout = 20s;

// One HTTP exchange on a fresh connection, bounded by `timeout` from connecting to the last byte.
DevpanelAnswer exchange(uint16_t port, http::request<http::string_body> request,
                        std::chrono::milliseconds timeout) {
    // A private io_context per call makes the exchange synchronous: io.run returns once the
    // coroutine has finished or failed.
    asio::io_context io;
    DevpanelAnswer answer;
    std::exception_ptr failure;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            beast::tcp_stream stream(io);
            // A single expiry covers connect, write and read together, so a silent devpanel ends
            // the read with a timeout error instead of hanging the test.
            stream.expires_after(timeout);
            co_await stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                          asio::use_awaitable);
            co_await http::async_write(stream, request, asio::use_awaitable);
            beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            // Raises the parser's body limit to kMaxAnswerBytes so that large message listings are
            // read whole.
            parser.body_limit(kMaxAnswerBytes);
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
            answer.status = static_cast<int>(parser.get().result_int());
            for (const auto& field : parser.get()) {
                std::string name(field.name_string());
                // Names are stored in lower case, so a test finds headers["content-type"] whatever
                // case the devpanel sent.
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                answer.headers[name] = std::string(field.value());
            }
            answer.body = std::move(parser.get().body());
        },
        [&](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            // The target is added so the test failure shows which request failed.
            throw std::runtime_error(std::string("devpanel request ") + std::string(request.target()) +
                                     " failed: " + e.what());
        }
    }
    return answer;
}

// Percent-encodes a query value (everything but unreserved characters).
std::string queryValue(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Unreserved characters pass unchanged, and every other byte becomes % and two upper-case
        // hex digits, e.g. a space (0x20) gives %20 and '&' (0x26) gives %26.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

}  // namespace

json::value DevpanelAnswer::json() const {
    boost::system::error_code ec;
    auto value = json::parse(body, ec);
    // A body that is not JSON yields null instead of an exception.
    return ec ? json::value(nullptr) : value;
}

DevpanelFixture::DevpanelFixture(std::vector<std::string> extraArgs) {
    const std::string program = builtProgram("velkarin-devpanel");
    // Port 0 lets the devpanel pick a free port; the one it took is read back from the url of the
    // ready line.
    std::vector<std::string> argv{program, "--port", "0"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    const auto logPath = dir_ / "devpanel.log";
    // O_CLOEXEC keeps this descriptor from passing through execv; the copies that dup2 makes on 1
    // and 2 lack the flag, so the devpanel gets only its standard output and error.
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFd < 0) throw std::runtime_error("cannot create " + logPath.string());
    // The pointers point into argv's strings, which stay alive and unchanged until execv.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The devpanel must not outlive a test process that dies.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        // Standard input comes from /dev/null when it can be opened; otherwise the child keeps the
        // test's.
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(logFd);

    // Polls the log every 10 ms until the first complete line appears; an early exit of the child
    // or the 20 s limit ends the wait with an exception that carries the log so far.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        const std::string text = readFileOr(logPath);
        if (const auto end = text.find('\n'); end != std::string::npos) {
            boost::system::error_code ec;
            auto line = json::parse(text.substr(0, end), ec);
            // The text before the first newline must be a JSON object; anything else fails at once
            // rather than waiting for a later line.
            if (ec || !line.is_object()) throw std::runtime_error("devpanel printed no ready line: " + text);
            ready_ = line.get_object();
            break;
        }
        int status = 0;
        // A child that ends before printing a line, such as after a failed execv with status 127,
        // is reaped here, so the failure shows the log instead of waiting the full 20 s.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("devpanel ended before it was ready: " + text);
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("devpanel did not start: " + text);
        std::this_thread::sleep_for(10ms);
    }
    // at throws when the ready line lacks url, code or control, and the constructor then fails.
    url_ = json::value_to<std::string>(ready_.at("url"));
    code_ = json::value_to<std::string>(ready_.at("code"));
    controlToken_ = json::value_to<std::string>(ready_.at("control"));
    port_ = static_cast<uint16_t>(std::stoi(url_.substr(url_.rfind(':') + 1)));
}

DevpanelFixture::~DevpanelFixture() {
    // Kills without a graceful shutdown and reaps the child; after stop, pid_ is -1 and nothing
    // happens here.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

int DevpanelFixture::stop(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) throw std::runtime_error("devpanel is not running");
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    pid_ = -1;
    // The exit code when it exited, else 128 plus the signal, e.g. 137 after the forced SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string DevpanelFixture::output() const {
    return readFileOr(dir_ / "devpanel.log");
}

DevpanelAnswer DevpanelFixture::request(const std::string& method, const std::string& target,
                                        const std::string& body, bool withToken,
                                        const std::vector<std::pair<std::string, std::string>>& headers) {
    // 11 is beast's code for HTTP/1.1.
    http::request<http::string_body> req{http::string_to_verb(method), target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    if (withToken) req.set("x-devpanel-token", controlToken_);
    for (const auto& [name, value] : headers) req.set(name, value);
    if (!body.empty()) {
        req.set(http::field::content_type, "application/json");
        req.body() = body;
    }
    // Connection: close matches exchange's one request per connection; prepare_payload then sets
    // Content-Length from the body.
    req.keep_alive(false);
    req.prepare_payload();
    // 90 s is longer than the 60 s a long poll of waitFor may ask the devpanel to hold, so the
    // client does not cut a poll off first.
    return exchange(port_, std::move(req), 90s);
}

DevpanelAnswer DevpanelFixture::requestOk(const std::string& method, const std::string& target,
                                          const json::value& body) {
    // A null body means no body at all, so request sends neither a body nor a content type.
    auto answer = request(method, target, body.is_null() ? std::string() : json::serialize(body));
    if (answer.status != 200) {
        throw std::runtime_error(method + " " + target + " answered " + std::to_string(answer.status) + ": " +
                                 answer.body);
    }
    return answer;
}

void DevpanelFixture::registerDevice(const std::string& token, const std::string& deviceId) {
    requestOk("POST", "/control/devices/register", json::object{{"token", token}, {"deviceId", deviceId}});
}

void DevpanelFixture::send(const std::string& deviceId, const json::value& message) {
    requestOk("POST", "/control/send", json::object{{"deviceId", deviceId}, {"message", message}});
}

std::vector<DevpanelMessage> DevpanelFixture::waitFor(const std::string& deviceId, const std::string& type,
                                                      const std::string& id,
                                                      std::chrono::milliseconds timeout, uint64_t after) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Each poll asks the devpanel to hold for between 0 and 60 s; e.g. with 150 s left the
        // polls ask for 60000, 60000 and then about 30000 ms.
        const auto wait = std::clamp<int64_t>(left.count(), 0, 60000);
        std::string target = "/control/messages?deviceId=" + queryValue(deviceId) +
                             "&type=" + queryValue(type) + "&after=" + std::to_string(after) +
                             "&timeoutMs=" + std::to_string(wait);
        // An empty id leaves the filter out of the query.
        if (!id.empty()) target += "&id=" + queryValue(id);
        const auto answer = requestOk("GET", target, nullptr);
        const auto body = answer.json();
        std::vector<DevpanelMessage> found;
        for (const auto& item : body.at("messages").as_array()) {
            const auto& entry = item.as_object();
            // at throws when a message lacks seq, at or message.
            found.push_back(DevpanelMessage{entry.at("seq").to_number<uint64_t>(),
                                            json::value_to<std::string>(entry.at("at")),
                                            entry.at("message")});
        }
        // Returns as soon as a poll finds messages; an empty poll repeats while time is left, and
        // an empty poll that asked for 0 ms ends the wait with nothing.
        if (!found.empty() || wait == 0) return found;
    }
}

void DevpanelFixture::setLevel(const std::string& deviceId, std::optional<std::string> level,
                               std::optional<bool> hardFloor) {
    json::object body{{"deviceId", deviceId}};
    // A missing option is sent as JSON null in the body.
    body["level"] = level ? json::value(*level) : json::value(nullptr);
    body["hardFloor"] = hardFloor ? json::value(*hardFloor) : json::value(nullptr);
    requestOk("POST", "/control/level", body);
}

void DevpanelFixture::close(const std::string& deviceId, int code, const std::string& reason, bool drop) {
    requestOk("POST", "/control/close",
              json::object{{"deviceId", deviceId}, {"code", code}, {"reason", reason}, {"drop", drop}});
}

void DevpanelFixture::refuse(int status, int count) {
    requestOk("POST", "/control/refuse", json::object{{"status", status}, {"count", count}});
}

json::array DevpanelFixture::devices() {
    // Throws when the answer has no devices array.
    return requestOk("GET", "/control/devices", nullptr).json().at("devices").as_array();
}

json::object DevpanelFixture::device(const std::string& deviceId) {
    // Each call fetches a fresh listing and searches it in order.
    for (const auto& item : devices()) {
        if (item.at("deviceId") == deviceId.c_str()) return item.as_object();
    }
    throw std::runtime_error("devpanel does not know " + deviceId);
}

}  // namespace velkarin::testing

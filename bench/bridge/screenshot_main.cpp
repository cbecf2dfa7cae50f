// /screenshot through the desktop bridge against the capture step alone, on the X display named by
// DISPLAY (run_bridge.sh gives it a 1920 × 1080 Xvfb screen): the median time of a whole request
// (capture, reading the image back, base64, the answer over loopback) over the median time of
// capturing the root window into a PNG file. Target: at most 1.5.
// Prints "RESULT screenshot ratio=<r> capture_ms=<c> request_ms=<t> ok|missed".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/idle_tools.hpp"
#include "computer_use/bridge_server.hpp"
#include "computer_use/platform_driver/x11_backend.hpp"

using namespace velkarin;
using namespace velkarin::desktop;

namespace {

constexpr int kRounds = 15;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double time_ms(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string request_screenshot(unsigned short port, const std::string& token) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    const std::string request =
        "POST /screenshot HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 2\r\n\r\n{}";
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code ec;
    char chunk[65536];
    for (;;) {
        const size_t n = socket.read_some(asio::buffer(chunk), ec);
        if (ec) break;
        answer.append(chunk, n);
    }
    return answer;
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "DISPLAY is not set\n");
        return 2;
    }
    auto backend = std::make_shared<platform_driver::X11Backend>(common::currentEnvironment());
    asio::thread_pool runtime(2), blocking(2);
    auto bridge = start_bridge_server(runtime.get_executor(), blocking.get_executor(),
                                      std::make_shared<ComputerUse>(ComputerUse{
                                          backend, std::make_shared<desktop::bench_tools::IdleOverlay>()}));
    if (!bridge) return 2;
    const auto port = static_cast<unsigned short>(std::stoi(bridge->url.substr(bridge->url.rfind(':') + 1)));
    const auto file = std::filesystem::temp_directory_path() /
                      ("velkarin-bench-shot-" + std::to_string(::getpid()) + ".png");

    std::vector<double> capture, whole;
    bool answered = true;
    for (int i = 0; i < kRounds; ++i) {
        capture.push_back(time_ms([&] { (void)platform_driver::capture_x11_root(display, file); }));
        std::string answer;
        whole.push_back(time_ms([&] { answer = request_screenshot(port, bridge->token); }));
        if (!answer.starts_with("HTTP/1.1 200 ")) {
            std::fprintf(stderr, "not answered: %s\n", answer.substr(0, 200).c_str());
            answered = false;
        }
    }
    std::filesystem::remove(file);
    const double c = median(capture), t = median(whole), ratio = t / c;
    const bool ok = answered && ratio <= 1.5;
    std::printf("RESULT screenshot ratio=%.2f capture_ms=%.1f request_ms=%.1f %s\n", ratio, c, t,
                ok ? "ok" : "missed");
    runtime.stop();
    runtime.join();
    blocking.join();
    return ok ? 0 : 1;
}

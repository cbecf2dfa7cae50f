/*
 * Starts the device node against a loopback panel and waits for its first connection.
 * startDeviceNode writes a settings file pointing at the given port into the temporary home, then
 * launches `program run` with an environment of three variables. connectDevice then races the
 * accept-and-hello exchange against the child ending and a 15 s timer, and turns either loss into
 * an error that carries the node's output.
 */
#include "device_node.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "deadline.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::bench {

namespace {
constexpr auto kConnectLimit = std::chrono::seconds(15);

// Accepting and greeting form one side of the race, so a node that connects but never says hello
// also runs into the deadline.
asio::awaitable<PanelSocket> acceptAndGreet(tcp::acceptor& listener) {
    auto socket = co_await acceptPeer(listener, true);
    co_await greetDevice(socket);
    co_return socket;
}
}  // namespace

common::Result<RunningChild> startDeviceNode(const asio::any_io_executor& executor,
                                             const std::string& program, const TempFolder& home,
                                             uint16_t panelPort, const std::vector<std::string>& runOptions) {
    const std::string settingsFile = (std::filesystem::path(home.path()) / "node.json").string();
    const std::string settings = R"({"panelUrl":"http://127.0.0.1:)" + std::to_string(panelPort) +
                                 R"(","deviceId":"bench","token":"bench-token"})";
    // The file holds the token, so only the owner may read it; a failed write is returned as the
    // error and no process is started.
    if (auto written = common::writeFileWithMode(settingsFile, settings, 0600); !written)
        return common::fail(written.message());
    // PATH is the only variable taken from this process; when it is unset the child gets
    // /usr/bin:/bin.
    const char* path = std::getenv("PATH");
    std::vector<std::string> args{"run"};
    args.insert(args.end(), runOptions.begin(), runOptions.end());
    return RunningChild::start(executor, program, args,
                               {{"HOME", home.path()},
                                {"PATH", path ? path : "/usr/bin:/bin"},
                                {"VELKARIN_NODE_CONFIG", settingsFile}});
}

asio::awaitable<PanelSocket> connectDevice(tcp::acceptor& listener, RunningChild& node) {
    using namespace asio::experimental::awaitable_operators;
    std::optional<PanelSocket> socket;
    std::exception_ptr failure;
    asio::steady_timer deadline(co_await asio::this_coro::executor, kConnectLimit);
    // Every side of the race ends normally: a side that threw would not end it.
    const auto first = co_await (detail::settle(acceptAndGreet(listener), socket, failure) || node.wait() ||
                                 deadline.async_wait(asio::use_awaitable));
    std::string problem;
    if (first.index() == 1) problem = "velkarin-node ended before it connected";
    if (first.index() == 2)
        problem = "velkarin-node did not connect and say hello within " +
                  std::to_string(kConnectLimit.count()) + " s";
    if (first.index() == 0 && failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            problem = std::string("the node's connection failed: ") + e.what();
        }
    }
    if (!problem.empty()) throw std::runtime_error(problem + "; its output:\n" + node.output());
    // Reached only when the accept side won without a failure, so settle has filled `socket`.
    co_return std::move(*socket);
}

}  // namespace velkarin::bench

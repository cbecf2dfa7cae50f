#include "device_node.hpp"

#include <cstdlib>
#include <filesystem>

#include "velkarin/common/atomic_file.hpp"

namespace velkarin::bench {

common::Result<RunningChild> startDeviceNode(const asio::any_io_executor& executor,
                                             const std::string& program, const TempFolder& home,
                                             uint16_t panelPort) {
    const std::string settingsFile = (std::filesystem::path(home.path()) / "node.json").string();
    const std::string settings = R"({"panelUrl":"http://127.0.0.1:)" + std::to_string(panelPort) +
                                 R"(","deviceId":"bench","token":"bench-token"})";
    if (auto written = common::writeFileWithMode(settingsFile, settings, 0600); !written)
        return common::fail(written.message());
    const char* path = std::getenv("PATH");
    return RunningChild::start(executor, program, {"run"},
                               {{"HOME", home.path()},
                                {"PATH", path ? path : "/usr/bin:/bin"},
                                {"VELKARIN_NODE_CONFIG", settingsFile}});
}

}  // namespace velkarin::bench

#include "computer_use/platform_driver/tool_call.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "account/tool_run.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::desktop::platform_driver {

namespace {

constexpr std::chrono::minutes kToolLimit{2};

}  // namespace

common::Status run_checked(const std::string& program, const std::vector<std::string>& args,
                           const common::EnvMap& env, const ToolMessages& messages) {
    const ToolRun run = run_tool(program, args, "", kToolLimit, env);
    if (!run.started) return common::fail(std::string(messages.start_failed) + run.start_error);
    if (run.exit_code != 0) return common::fail(std::string(messages.refused));
    return common::Ok{};
}

common::Status start_detached(const std::string& program, const std::vector<std::string>& args,
                              const common::EnvMap& env, std::string_view start_failed) {
    auto io = std::make_shared<asio::io_context>();
    common::SpawnOptions options;
    options.env = env;
    options.stdinMode = common::Stdio::Null;
    options.stdoutMode = common::Stdio::Null;
    options.stderrMode = common::Stdio::Null;
    auto child = common::spawnCommand(io->get_executor(), program, args, options);
    if (!child) return common::fail(std::string(start_failed) + child.message());
    // A browser started by the opener may run for hours: only this small thread waits for it.
    std::thread([io, child = std::make_shared<common::Child>(std::move(*child))] {
        asio::co_spawn(
            *io, [child]() -> asio::awaitable<void> { (void)co_await child->wait(); }, asio::detached);
        io->run();
    }).detach();
    return common::Ok{};
}

}  // namespace velkarin::desktop::platform_driver

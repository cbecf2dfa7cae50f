#include "device_actions.hpp"

#include <algorithm>
#include <optional>

#include "device_actions_parts.hpp"
#include "device_actions_texts.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

namespace {

namespace fs = std::filesystem;
using common::fail;
using common::Result;
using device_actions::resolveDevicePath;

std::string stringParam(const json::object& params, std::string_view key) {
    return std::string(common::stringMember(params, key).value_or(""));
}

std::optional<int64_t> intParam(const json::object& params, std::string_view key) {
    const auto* v = params.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) return static_cast<int64_t>(std::min<uint64_t>(v->get_uint64(), INT64_MAX));
    return std::nullopt;
}

// A value above the cap or below 1 cannot come past validation; clamping keeps the executor safe
// on its own.
int64_t clampParam(std::optional<int64_t> value, int64_t fallback, int64_t max) {
    return std::clamp<int64_t>(value.value_or(fallback), 1, max);
}

asio::awaitable<Result<json::value>> native(const NativeAction& op, std::string_view missing,
                                            json::object params, common::AbortSignal cancel) {
    if (!op) co_return fail(std::string(missing));
    co_return co_await op(std::move(params), std::move(cancel));
}

asio::awaitable<Result<json::value>> openUrl(const NativeExecutors& natives, std::string url,
                                             common::AbortSignal cancel) {
    if (!natives.openUrl) co_return fail(std::string(action_texts::kNoOpenUrl));
    auto opened = co_await natives.openUrl(url, std::move(cancel));
    if (!opened) co_return opened.error();
    co_return json::value(json::object{{"opened", url}});
}

asio::awaitable<Result<json::value>> command(const json::object& params, const DeviceActionContext& context) {
    device_actions::CommandRequest request;
    request.command = stringParam(params, "command");
    const std::string cwd = stringParam(params, "cwd");
    request.cwd = resolveDevicePath(context.home, cwd.empty() ? "~" : cwd);
    request.timeoutSec = static_cast<int>(clampParam(
        intParam(params, "timeoutSec"), DEVICE_COMMAND_DEFAULT_SEC, protocol::DEVICE_COMMAND_MAX_SEC));
    const auto shell = context.env.find("SHELL");
    request.shell = shell != context.env.end() && !shell->second.empty() ? shell->second : "/bin/sh";
    request.env = common::scrubChildEnv(context.env);
    return device_actions::runCommand(std::move(request), context.cancel);
}

// The file actions, which complete without waiting; nothing for other actions.
std::optional<Result<json::value>> fileAction(std::string_view action, const json::object& params,
                                              const DeviceActionContext& context) {
    const auto path = [&] { return resolveDevicePath(context.home, stringParam(params, "path")); };
    if (action == "read_file") {
        const auto max = clampParam(intParam(params, "maxBytes"), protocol::DEVICE_READ_MAX_BYTES,
                                    protocol::DEVICE_READ_MAX_BYTES);
        return device_actions::readFile(path(), static_cast<size_t>(max), context.secretPaths);
    }
    if (action == "list_dir") return device_actions::listDir(path(), context.secretPaths);
    if (action == "write_file") {
        const auto* content = params.if_contains("content");
        const std::string_view text =
            content && content->is_string() ? std::string_view(content->get_string()) : std::string_view();
        return device_actions::writeFile(path(), text,
                                         common::boolMember(params, "overwrite").value_or(false));
    }
    return std::nullopt;
}

// The native operation that serves `action` with the text for its absence; no text for an action
// that no native operation serves.
std::pair<const NativeAction*, std::string_view> nativeFor(std::string_view action,
                                                           const NativeExecutors& n) {
    if (action == "screenshot") return {&n.screenshot, action_texts::kNoScreenshot};
    if (action == "desktop_act") return {&n.desktopAct, action_texts::kNoDesktop};
    if (action == "browser_read") return {&n.browserRead, action_texts::kNoBrowser};
    if (action == "browser_act") return {&n.browserAct, action_texts::kNoBrowser};
    return {nullptr, {}};
}

}  // namespace

asio::awaitable<Result<json::value>> executeDeviceAction(std::string action, json::object params,
                                                         DeviceActionContext context) {
    if (auto done = fileAction(action, params, context)) co_return std::move(*done);
    if (action == "run_command") co_return co_await command(params, context);
    if (action == "open_url")
        co_return co_await openUrl(context.native, stringParam(params, "url"), context.cancel);
    const auto [op, missing] = nativeFor(action, context.native);
    if (!missing.empty()) co_return co_await native(*op, missing, std::move(params), context.cancel);
    co_return fail(action_texts::unknownAction(action));
}

DeviceActionFunction deviceActionFunction(DeviceActionContext context) {
    return
        [context = std::move(context)](std::string action, json::object params, common::AbortSignal cancel) {
            DeviceActionContext call = context;
            call.cancel = std::move(cancel);
            return executeDeviceAction(std::move(action), std::move(params), std::move(call));
        };
}

}  // namespace velkarin::node_core

/*
 * Turns a loopback address and bearer token into native executors that forward open_url,
 * screenshot and desktop_act to a local desktop shell over HTTP. createDesktopNativeExecutors
 * checks the address and token once, then packs origin, token, fetch function and time limit into
 * one shared, read-only DesktopBridge that every executor lambda captures. Each executor goes
 * through post, which sends one JSON POST and turns the answer into a result or a failure; openUrl
 * only reduces that result to a status. desktopBridgeFromEnv reads the two environment values and
 * builds the executors only when both are set.
 */
#include "desktop_bridge.hpp"

#include "bridge_texts.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/common/url.hpp"

namespace velkarin::node_core {

namespace {

using common::fail;
using common::Result;

// Built once in createDesktopNativeExecutors and only read afterwards; all three executors share
// the same instance.
struct DesktopBridge {
    std::string origin;
    std::string token;
    AsyncHttpFetch fetch;
    std::chrono::milliseconds timeout;
};

// The bridge is held by value in the frame: the executor that started the request may go away
// while it runs.
asio::awaitable<Result<json::value>> post(std::shared_ptr<const DesktopBridge> bridge, std::string route,
                                          json::value body) {
    common::HttpRequest request = common::jsonPost(bridge->origin + route, body);
    request.headers.emplace_back("authorization", "Bearer " + bridge->token);
    request.timeout = bridge->timeout;
    // 256 << 20 is 268,435,456 bytes, i.e. 256 MiB.
    request.maxBodyBytes = 256u << 20;  // screenshots come back as base64 images
    auto answer = co_await bridge->fetch(std::move(request));
    // A failure of the fetch itself fails with the route named, before any status is looked at.
    if (!answer) co_return fail(bridge_texts::desktopUnreachable(route, answer.message()));

    json::value parsed;  // null for an empty body
    // A body of only whitespace leaves the result null; a body that is not JSON is kept as a JSON
    // string of the raw text, so text answers still reach the caller.
    if (!common::trimSpace(answer->body).empty()) {
        auto json = common::parseJson(answer->body);
        parsed = json ? std::move(json).value() : json::value(answer->body);
    }
    const json::object* object = parsed.if_object();
    // The error member is read before the status check so both a failure status and an ok:false
    // body can report it; bodies that are not objects have none.
    const auto error = object ? common::stringMember(*object, "error") : std::nullopt;
    if (!answer->success()) {
        // Example: a 500 with body {"error":"busy"} fails with detail "busy"; a 404 with plain
        // text fails with "HTTP 404".
        const std::string detail = error ? std::string(*error) : "HTTP " + std::to_string(answer->status);
        co_return fail(bridge_texts::desktopBridgeError(route, detail));
    }
    // Only an explicit false fails; a missing or non-boolean ok counts as success, so an answer
    // like {"data":1} is returned whole.
    if (object && common::boolMember(*object, "ok") == false)
        co_return fail(std::string(error ? *error : bridge_texts::kUnknownDesktopError));
    co_return parsed;
}

asio::awaitable<common::Status> openUrl(std::shared_ptr<const DesktopBridge> bridge, std::string target) {
    json::object body;
    body["url"] = std::move(target);
    // The answer's content is discarded; only whether post succeeded matters.
    auto answer = co_await post(std::move(bridge), std::string("/open_url"), std::move(body));
    if (!answer) co_return answer.error();
    co_return common::Ok{};
}

// A missing variable and one of only whitespace both give an empty string, which
// desktopBridgeFromEnv treats as unset.
std::string envValue(const common::EnvMap& env, const std::string& name) {
    const auto it = env.find(name);
    return it == env.end() ? std::string() : std::string(common::trimSpace(it->second));
}

}  // namespace

Result<NativeExecutors> createDesktopNativeExecutors(const std::string& address, const std::string& token,
                                                     AsyncHttpFetch fetch,
                                                     std::chrono::milliseconds timeout) {
    auto url = common::parseUrl(common::trimSpace(address));
    if (!url) return fail(bridge_texts::invalidDesktopAddress(address));
    // Only plain http to a loopback host passes, so https or a host on the local network is
    // refused even when reachable.
    if (url->scheme != "http" || !common::isLoopbackHost(url->host))
        return fail(bridge_texts::desktopLoopbackOnly(address));
    const std::string trimmedToken(common::trimSpace(token));
    if (trimmedToken.empty()) return fail(std::string(bridge_texts::kMissingDesktopToken));
    // An empty fetch falls back to common::httpFetch.
    if (!fetch) fetch = [](common::HttpRequest request) { return common::httpFetch(std::move(request)); };

    auto bridge = std::make_shared<const DesktopBridge>(
        DesktopBridge{url->origin(), trimmedToken, std::move(fetch), timeout});
    NativeExecutors native;
    // The AbortSignal is not passed on; a request ends by its answer, a fetch failure or the time
    // limit.
    native.openUrl = [bridge](std::string target, common::AbortSignal) {
        return openUrl(bridge, std::move(target));
    };
    // Screenshot parameters are ignored; the body sent is always an empty object.
    native.screenshot = [bridge](json::object, common::AbortSignal) {
        return post(bridge, std::string("/screenshot"), json::object{});
    };
    native.desktopAct = [bridge](json::object params, common::AbortSignal) {
        return post(bridge, std::string("/desktop_act"), std::move(params));
    };
    return native;
}

Result<std::optional<NativeExecutors>> desktopBridgeFromEnv(const common::EnvMap& env) {
    const std::string address = envValue(env, "VELKARIN_DESKTOP_BRIDGE_URL");
    const std::string token = envValue(env, "VELKARIN_DESKTOP_BRIDGE_TOKEN");
    // Either value missing means no bridge, which is not an error; only a set but unusable address
    // fails.
    if (address.empty() || token.empty()) return std::optional<NativeExecutors>();
    auto executors = createDesktopNativeExecutors(address, token);
    if (!executors) return executors.error();
    return std::optional<NativeExecutors>(std::move(executors).value());
}

}  // namespace velkarin::node_core

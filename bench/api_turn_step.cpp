// A turn's own work per model step: an API turn continuing a 200 KB conversation against an
// instant stand-in provider (a replacement HTTP client that answers at once with a tool call), so
// the time between two consecutive requests is the turn's own overhead: building and serializing
// the request, reading the reply, the output lines, the tool call and the conversation update.
// Prints the median and 90th percentile per step, and their ratio to a baseline measured in the
// same run: serializing that conversation to JSON once, which every step must do at least.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/api_turn.hpp"
#include "harness/session_file.hpp"

namespace {

namespace asio = boost::asio;
namespace harness = velkarin::node::harness;
namespace common = velkarin::common;
namespace json = common::json;
using Clock = std::chrono::steady_clock;

constexpr int kSteps = 60;

json::array conversationOf(size_t bytes) {
    json::array messages;
    const std::string text(5000, 'a');
    for (size_t size = 0; size < bytes; size += text.size())
        messages.push_back(
            json::object{{"role", messages.size() % 2 ? "assistant" : "user"}, {"content", text}});
    return messages;
}

double millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main() {
    char pattern[] = "/tmp/velkarin-bench-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    const json::array conversation = conversationOf(200 * 1000);
    harness::saveSession(root, "bench", conversation);

    std::vector<Clock::time_point> requests;
    harness::ApiTurnOptions opts;
    opts.workRoot = root;
    opts.keys = []() -> asio::awaitable<common::Result<json::array>> {
        co_return json::array{
            json::object{{"id", "k"}, {"provider", "openai"}, {"fields", {{"apiKey", "sk"}}}}};
    };
    opts.fetch = [&requests](common::HttpRequest) -> asio::awaitable<common::Result<common::HttpResponse>> {
        requests.push_back(Clock::now());
        common::HttpResponse reply;
        reply.status = 200;
        reply.headers = {{"content-type", "application/json"}};
        reply.body =
            R"({"id":"r","choices":[{"message":{"content":"devam","tool_calls":[{"id":"c","type":"function",
            "function":{"name":"yok","arguments":"{}"}}]}}],"usage":{"prompt_tokens":1,"completion_tokens":1}})";
        co_return reply;
    };
    opts.maxSteps = kSteps;
    json::object body{{"runId", "b"},        {"agentId", "atlas"}, {"prompt", "devam et"},
                      {"model", "openai/m"}, {"timeoutSec", 2400}, {"conversationId", "bench"}};
    size_t emitted = 0;
    asio::io_context io;
    asio::co_spawn(
        io,
        harness::runApiTurn(
            body, [&emitted](json::value) { ++emitted; }, common::AbortController().signal(), opts),
        asio::detached);
    io.run();

    std::vector<double> steps;
    for (size_t i = 1; i < requests.size(); ++i) steps.push_back(millis(requests[i] - requests[i - 1]));
    std::sort(steps.begin(), steps.end());
    std::vector<double> baseline;
    for (int i = 0; i < 21; ++i) {
        const auto start = Clock::now();
        volatile size_t size = common::stringifyJson(conversation).size();
        (void)size;
        baseline.push_back(millis(Clock::now() - start));
    }
    std::sort(baseline.begin(), baseline.end());
    std::filesystem::remove_all(root);
    if (steps.empty()) {
        std::printf("no steps measured (%zu events)\n", emitted);
        return 1;
    }
    const double median = steps[steps.size() / 2], p90 = steps[steps.size() * 9 / 10], base = baseline[10];
    std::printf(
        "api turn step, 200 KB conversation, %zu steps: median %.3f ms (target < 5 ms), p90 %.3f ms; "
        "baseline (serialize the conversation once) %.3f ms; median/baseline %.1f\n",
        steps.size(), median, p90, base, median / base);
}

// The event-stream parsers of API turns against a plain line split over the same bytes, in the same
// run: 64 MiB of each reply shape (Anthropic Messages and chat completions), fed in the 64 KiB
// pieces the HTTP client hands over. Prints each rate and the ratio to the baseline (target: at
// least 1/4).
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "harness/api_replies.hpp"

namespace {

namespace harness = velkarin::node::harness;
using Clock = std::chrono::steady_clock;

constexpr size_t kTarget = 64u << 20;
constexpr size_t kPiece = 64u << 10;

std::string anthropicShape() {
    std::string out =
        "event: message_start\r\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_b\","
        "\"usage\":{\"input_tokens\":10,\"output_tokens\":1}}}\r\n\r\n"
        "event: content_block_start\r\ndata: {\"type\":\"content_block_start\",\"index\":0,"
        "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\r\n\r\n";
    const std::string delta =
        "event: content_block_delta\r\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"Çalışma klasöründeki dosyayı okuyup özetliyorum "
        "\"}}\r\n\r\n";
    while (out.size() < kTarget) out += delta;
    return out;
}

std::string openAiShape() {
    std::string out;
    const std::string delta =
        "data: {\"id\":\"chatcmpl-b\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
        "\"delta\":{\"content\":\"Çalışma klasöründeki dosyayı okuyup özetliyorum \"}}]}\r\n\r\n";
    while (out.size() < kTarget) out += delta;
    return out;
}

// The baseline: the lines of the same bytes, split at line feeds, each looked at once.
size_t splitLines(const std::string& text) {
    size_t total = 0;
    for (size_t at = 0; at < text.size(); at += kPiece) {
        const std::string_view piece = std::string_view(text).substr(at, kPiece);
        for (size_t from = 0, end; from < piece.size(); from = end + 1) {
            end = piece.find('\n', from);
            if (end == std::string_view::npos) end = piece.size();
            total += end - from;
        }
    }
    return total;
}

template <typename Parser>
harness::ParsedStep parseIncrementally(const std::string& text) {
    Parser parser;
    for (size_t at = 0; at < text.size(); at += kPiece)
        parser.feed(std::string_view(text).substr(at, kPiece));
    return parser.finish();
}

template <typename F>
double bestSeconds(F&& run) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

template <typename Parser>
void measure(const char* name, const std::string& text) {
    volatile size_t sink = 0;
    const double baseline = bestSeconds([&] { sink = sink + splitLines(text); });
    size_t textBytes = 0;
    const double parser = bestSeconds([&] { textBytes = parseIncrementally<Parser>(text).text.size(); });
    const double mib = static_cast<double>(text.size()) / (1 << 20);
    std::printf(
        "%-10s %6.1f MiB  line split %8.1f MiB/s  parser %8.1f MiB/s  ratio %.3f (target >= 0.25)  "
        "reply text %zu bytes\n",
        name, mib, mib / baseline, mib / parser, baseline / parser, textBytes);
}

}  // namespace

int main() {
    measure<harness::AnthropicSseParser>("anthropic", anthropicShape());
    measure<harness::OpenAiSseParser>("openai", openAiShape());
}

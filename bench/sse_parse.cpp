// The event-stream parsers of API turns against a plain line split over the same bytes, in the same
// run: 64 MiB of each reply shape (Anthropic Messages and chat completions: text deltas with a
// tool call's argument deltas among them), fed in the 64 KiB pieces the HTTP client hands over.
// Prints each rate and the ratio to the baseline (target: at least 1/4).
//
// The baseline is the bare split: memchr for each line feed, every line looked at once, nothing
// copied. A second split, copying each line into a std::string as std::getline does, is printed
// for comparison only; the target is measured against the bare one, the stricter of the two.
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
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
        "\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\r\n\r\n"
        "event: content_block_start\r\ndata: {\"type\":\"content_block_start\",\"index\":1,"
        "\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_b\",\"name\":\"write_file\",\"input\":{}}}"
        "\r\n\r\n";
    const std::string text =
        "event: content_block_delta\r\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"Çalışma klasöründeki dosyayı okuyup özetliyorum "
        "\"}}\r\n\r\n";
    const std::string arguments =
        "event: content_block_delta\r\ndata: {\"type\":\"content_block_delta\",\"index\":1,"
        "\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":\"satır\\\\n\\\"özet\\\" \"}}\r\n\r\n";
    for (size_t n = 0; out.size() < kTarget; ++n) out += n % 4 == 3 ? arguments : text;
    return out;
}

std::string openAiShape() {
    std::string out =
        "data: {\"id\":\"chatcmpl-b\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
        "\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_b\",\"type\":\"function\",\"function\":{"
        "\"name\":\"write_file\",\"arguments\":\"\"}}]}}]}\r\n\r\n";
    const std::string text =
        "data: {\"id\":\"chatcmpl-b\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
        "\"delta\":{\"content\":\"Çalışma klasöründeki dosyayı okuyup özetliyorum \"}}]}\r\n\r\n";
    const std::string arguments =
        "data: {\"id\":\"chatcmpl-b\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
        "\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"arguments\":\"satır\\\\n\\\"özet\\\" "
        "\"}}]}}]}"
        "\r\n\r\n";
    for (size_t n = 0; out.size() < kTarget; ++n) out += n % 4 == 3 ? arguments : text;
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

// For comparison: the same split, each line copied into a std::string (reused, as std::getline
// reuses its line).
size_t splitLineStrings(const std::string& text) {
    size_t total = 0;
    std::string line;
    for (size_t at = 0; at < text.size(); at += kPiece) {
        const std::string_view piece = std::string_view(text).substr(at, kPiece);
        for (size_t from = 0, end; from < piece.size(); from = end + 1) {
            end = piece.find('\n', from);
            if (end == std::string_view::npos) end = piece.size();
            line.assign(piece.substr(from, end - from));
            total += line.size();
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

// The best of several rounds: the machine is shared, and the best run is the one least disturbed.
// Each round runs every contender once, so that all of them meet the same spells of load.
template <size_t N>
std::array<double, N> bestSeconds(const std::array<std::function<void()>, N>& runs, double* firstOfLast) {
    std::array<double, N> best;
    best.fill(1e9);
    for (int round = 0; round < 7; ++round) {
        for (size_t k = 0; k < N; ++k) {
            const auto start = Clock::now();
            runs[k]();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (round == 0 && k == N - 1) *firstOfLast = seconds;
            best[k] = std::min(best[k], seconds);
        }
    }
    return best;
}

template <typename Parser>
void measure(const char* name, const std::string& text) {
    volatile size_t sink = 0;
    size_t textBytes = 0, callBytes = 0;
    double firstRun = 0;
    const auto [baseline, strings, parser] = bestSeconds<3>(
        {[&] { sink = sink + splitLines(text); }, [&] { sink = sink + splitLineStrings(text); },
         [&] {
             const harness::ParsedStep step = parseIncrementally<Parser>(text);
             textBytes = step.text.size();
             callBytes = step.calls.empty() ? 0 : step.calls[0].argumentsText.size();
         }},
        &firstRun);
    const double mib = static_cast<double>(text.size()) / (1 << 20);
    std::printf(
        "%-10s %6.1f MiB  line split %8.1f MiB/s  parser %8.1f MiB/s  ratio %.3f (target >= 0.25)  "
        "[split into std::string %8.1f MiB/s, ratio %.3f; parser's first run %8.1f MiB/s]  reply text %zu "
        "bytes, arguments %zu bytes\n",
        name, mib, mib / baseline, mib / parser, baseline / parser, mib / strings, strings / parser,
        mib / firstRun, textBytes, callBytes);
}

}  // namespace

int main() {
    // A reply of tens of MiB of text is this benchmark's, not a model's (8192 tokens at most): its
    // buffers come from fresh pages of the system each run unless the allocator keeps what the
    // previous run freed, and on a virtual machine faulting in fresh pages costs more than the
    // parsing. The allocator keeps freed memory, so that runs after the first measure the parser;
    // the first run's rate is printed too.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    measure<harness::AnthropicSseParser>("anthropic", anthropicShape());
    measure<harness::OpenAiSseParser>("openai", openAiShape());
}

#pragma once
// Reading a model's reply, whatever the provider: the event streams of both request families,
// read incrementally as the bytes arrive, and their non-streamed JSON replies.
//
// The stream parsers take the body in chunks split anywhere (inside a character, inside a line,
// between a carriage return and its line feed) and give the same step as the whole text would.
// They keep only the line being read and the step's own content, so memory is bounded by what the
// reply says, not by how it was cut.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sse_deltas.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node::harness {

namespace json = common::json;

struct ToolCall {
    std::string id;
    std::string name;
    std::string argumentsText;  //!< the arguments as JSON text, "{}" when the model sent none
};

//! Token counts of one reply. `freshInput` counts input not read from the provider's prompt cache.
struct StepUsage {
    int64_t freshInput = 0;
    int64_t output = 0;
    int64_t cached = 0;
    int64_t cacheCreation = 0;
};

//! One model reply.
struct ParsedStep {
    std::optional<std::string> id;
    std::string text;
    std::string thinking;  //!< Anthropic only
    std::vector<ToolCall> calls;
    StepUsage usage;
};

//! How the stream parsers read the delta lines that make up most of a reply: directly (the
//! default; see sse_deltas.hpp) or, like every other line, by the full JSON parse. Both give the
//! same step.
enum class SseDeltas { Direct, FullParse };

//! Splits an event stream into lines (ending in CR, LF or CR LF) across chunk borders.
class SseLines {
  public:
    static constexpr size_t kNotTaken = ~size_t{0};

    //! Calls `line(text)` for every line completed by `chunk`.
    template <typename F>
    void feed(std::string_view chunk, F&& line) {
        feed(
            chunk, [](const char*, const char*) { return kNotTaken; }, line);
    }
    //! The same, first offering every line that begins in `chunk` whole to `take(line, end)`
    //! (`end`: the chunk's end), which may read the line itself and give the offset of its line
    //! break, or kNotTaken to leave the line to `line`.
    template <typename T, typename F>
    void feed(std::string_view chunk, T&& take, F&& line);
    //! The unterminated last line, if any.
    template <typename F>
    void finish(F&& line);

  private:
    std::string partial_;
    bool afterCr_ = false;  //!< the previous chunk ended in CR: a leading LF belongs to it
};

//! The Anthropic Messages event stream: events separated by blank lines, an `event:` name and
//! `data:` payload lines each.
class AnthropicSseParser {
  public:
    explicit AnthropicSseParser(SseDeltas deltas = SseDeltas::Direct) : deltas_(deltas) {}
    void feed(std::string_view chunk);
    //! Ends the stream (an event without its closing blank line still counts) and gives the step.
    ParsedStep finish();

  private:
    struct Block {
        std::string type;
        std::string id;
        std::string name;
        std::string text;  //!< text, thinking, or the tool call's arguments
    };
    void line(std::string_view text);
    size_t wholeLine(const char* line, const char* end);
    void dispatch();
    bool applyDirectDelta(std::string_view payload);
    void apply(const json::object& payload, std::string_view type);
    //! The block text that a delta of `kind` at `index` extends; null: none.
    std::string* deltaText(int64_t index, DeltaKind kind);

    //! Where the event being read stands: its data is kept for the full parse (open), or its
    //! first data line was a delta applied at once (direct), or it turned out to count for
    //! nothing after the delta was applied (dropped).
    enum class EventState { Open, Direct, Dropped };
    struct Undo {
        std::string* text = nullptr;  //!< the block text a direct delta extended
        size_t size = 0;              //!< its length before
    };

    SseDeltas deltas_;
    SseLines lines_;
    std::string event_;
    bool deltaEvent_ = false;  //!< the event's name is "content_block_delta" (and event_ empty)
    std::string data_;
    bool hasData_ = false;
    EventState eventState_ = EventState::Open;
    Undo undo_;
    std::optional<std::string> id_;
    StepUsage usage_;
    std::map<int64_t, Block> blocks_;
    //! The last answer of deltaText, until a block starts: deltas come in runs on one block.
    struct {
        bool known = false;
        int64_t index = 0;
        DeltaKind kind = DeltaKind::Text;
        std::string* text = nullptr;
    } lastTarget_;
};

//! The chat-completions event stream: every `data:` line is one chunk of the reply.
class OpenAiSseParser {
  public:
    explicit OpenAiSseParser(SseDeltas deltas = SseDeltas::Direct) : deltas_(deltas) {}
    void feed(std::string_view chunk);
    ParsedStep finish();

  private:
    struct Call {
        std::optional<std::string> id;
        std::string name;
        std::string arguments;
    };
    void line(std::string_view text);
    size_t wholeLine(const char* line, const char* end);
    void applyDirectDelta();
    void assignId(JsonStringView id);

    SseDeltas deltas_;
    OpenAiDelta delta_;  //!< the chunk being read directly, kept for its storage
    SseLines lines_;
    std::optional<std::string> id_;
    bool idPlain_ = false;  //!< id_ holds no quote, backslash or control character
    std::string text_;
    int64_t input_ = 0, output_ = 0, cached_ = 0;
    std::map<int64_t, Call> calls_;
    //! The call the last arguments piece read whole went to: pieces come in runs on one call.
    struct {
        int64_t index = 0;
        Call* call = nullptr;
    } lastCall_;
};

//! The whole event stream at once.
ParsedStep parseAnthropicSse(std::string_view text);
ParsedStep parseOpenAiSse(std::string_view text);

//! A non-streamed reply of each family (a parsed JSON object).
ParsedStep readAnthropicReply(const json::object& reply);
ParsedStep readOpenAiReply(const json::object& reply);

//! The seconds a `retry-after` header asks to wait: a number of seconds (a fraction is rounded
//! up) or an HTTP date (seconds from `now`, rounded up, at least 0). Nothing when the header is
//! absent or unreadable.
std::optional<int64_t> retryAfterSeconds(std::optional<std::string_view> header,
                                         std::chrono::system_clock::time_point now);

template <typename T, typename F>
void SseLines::feed(std::string_view chunk, T&& take, F&& line) {
    size_t at = 0;
    if (afterCr_ && !chunk.empty() && chunk.front() == '\n') at = 1;
    afterCr_ = false;
    const char* chunkEnd = chunk.data() + chunk.size();
    while (at < chunk.size()) {
        size_t end = partial_.empty() ? take(chunk.data() + at, chunkEnd) : kNotTaken;
        if (end != kNotTaken) {
            end += at;
        } else {
            end = at + lineBreakOffset(chunk.data() + at, chunk.size() - at);
            if (end == chunk.size()) {
                partial_.append(chunk.substr(at));
                return;
            }
            if (partial_.empty()) {
                line(chunk.substr(at, end - at));
            } else {
                partial_.append(chunk.substr(at, end - at));
                line(std::string_view(partial_));
                partial_.clear();
            }
        }
        at = end + 1;
        if (chunk[end] == '\r') {
            if (at == chunk.size())
                afterCr_ = true;
            else if (chunk[at] == '\n')
                ++at;
        }
    }
}

template <typename F>
void SseLines::finish(F&& line) {
    if (!partial_.empty()) line(std::string_view(partial_));
    partial_.clear();
    afterCr_ = false;
}

}  // namespace velkarin::node::harness

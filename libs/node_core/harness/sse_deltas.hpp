#pragma once
// The lines that make up almost all of a streamed reply, read without building a JSON value: the
// Anthropic `content_block_delta` payload and the chat-completions chunk with its text and tool
// call pieces. Each reader takes the payload of one event and either recognises it completely (the
// whole payload is checked to be valid JSON of the expected shape, its strings valid UTF-8 with
// valid escapes) or gives up, leaving the payload to the full JSON parse. Whatever a reader
// accepts means exactly what the full parse of the same payload means; anything unusual (escaped
// member names, repeated members, nested values where a scalar is expected, fractions, long
// numbers, half surrogate pairs, more than one choice, a `usage` object) is given up.
//
// The strings a reader finds are views into the payload, left escaped; appendJsonStringContent
// writes their text where it is needed, so a delta's text is copied once, straight to the reply.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <bit>

#include <emmintrin.h>
#endif

namespace velkarin::node::harness {

//! The contents of a JSON string between its quotes, as they stand in the payload.
struct JsonStringView {
    std::string_view raw;
    bool escaped = false;  //!< holds backslash escapes (else `raw` is the text itself)
};

//! Appends the text of a checked JSON string to `out`.
void appendJsonStringContent(std::string& out, JsonStringView s);

//! {"type":"content_block_delta","index":N,"delta":{"type":T, "text"|"thinking"|"partial_json":S}}
struct AnthropicDelta {
    int64_t index = 0;
    bool hasDelta = false;                       //!< `delta` is an object
    std::string_view type;                       //!< the delta's `type` when it is a string, else empty
    JsonStringView text, thinking, partialJson;  //!< empty when missing or not a string
};

//! Reads an Anthropic event payload that is a content block delta; nothing for any other payload
//! or shape (the full parse decides then).
std::optional<AnthropicDelta> readAnthropicDelta(std::string_view payload);

//! One entry of a chunk's `choices[0].delta.tool_calls`.
struct OpenAiCallDelta {
    int64_t index = 0;
    std::optional<JsonStringView> id;
    JsonStringView name, arguments;
};

//! A chat-completions chunk without usage: {"id":S, "choices":[{"delta":{"content":S,
//! "tool_calls":[...]}}], ...} with any other members scalars.
struct OpenAiDelta {
    std::optional<JsonStringView> id;
    JsonStringView content;
    std::vector<OpenAiCallDelta> calls;  //!< reused from chunk to chunk
};

//! Reads a chat-completions chunk into `out`; false when the payload is not of that shape.
bool readOpenAiDelta(std::string_view payload, OpenAiDelta& out);

// ---- Whole delta lines as providers write them ----
//
// The readers below take a data line at the start of a chunk's line, in the exact form providers
// write it, and read it in one pass: the fixed text around the string is compared once, and the
// string's text goes straight to where the reply keeps it. They give up (null, nothing) at the
// first difference, and the line is then read as above; whatever they accept means exactly what
// the full parse of the line means. Lines end in CR or LF: the readers give the position of the
// line break.

//! Appends the text of the JSON string whose contents begin at `p` (just after its opening quote)
//! to `out` (nothing when null), reading the bytes once: plain runs are copied as they stand and
//! escapes decoded. Gives the position just after the closing quote, or null when the string is
//! not one the readers accept (see above) or does not end before `end`; `out` may then hold part
//! of the text. `lineStart` is where the line begins: the text's last block may be read from
//! further back, down to it.
const char* appendJsonString(const char* lineStart, const char* p, const char* end, std::string* out);

enum class DeltaKind : uint8_t { Text, Thinking, PartialJson };

//! `data: {"type":"content_block_delta","index":N,"delta":{"type":"text_delta","text":"` (or the
//! thinking and partial JSON kinds), up to the string's contents.
struct WrittenAnthropicHead {
    int64_t index = 0;
    DeltaKind kind = DeltaKind::Text;
    const char* string = nullptr;  //!< the first byte of the string's contents
};
std::optional<WrittenAnthropicHead> readWrittenAnthropicHead(const char* line, const char* end);
//! `event: content_block_delta`: the position of its line break (null for any other line).
const char* writtenAnthropicDeltaEvent(const char* line, const char* end);
//! After the delta's string: `}}` and the line break, whose position it gives (null otherwise).
const char* writtenAnthropicTail(const char* p, const char* end);

//! `data: {"id":"...",<scalar members>,"choices":[{"index":0,"delta":{` then either
//! `"content":"` or `"tool_calls":[{"index":N,"function":{"arguments":"`, up to the string's
//! contents.
struct WrittenOpenAiHead {
    JsonStringView id;
    bool sameId = false;  //!< the id is `knownId` (and `id` is not read)
    bool call = false;    //!< a piece of a call's arguments (else of the text)
    int64_t index = 0;    //!< the call's index
    const char* string = nullptr;
};
//! `knownId`, when not empty, is the id of the chunk before, holding no quote, backslash or
//! control character: a chunk repeating it is not read again.
std::optional<WrittenOpenAiHead> readWrittenOpenAiHead(const char* line, const char* end,
                                                       std::string_view knownId);
//! After the chunk's string: the closing brackets with scalar members among them, and the line
//! break, whose position it gives (null otherwise).
const char* writtenOpenAiTail(const char* line, const char* p, const char* end, bool call);

//! Offset of the first CR or LF in `p[0..n)`, or `n`.
inline size_t lineBreakOffset(const char* p, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        if (const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))))
            return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(m)));
    }
#endif
    while (i < n && p[i] != '\r' && p[i] != '\n') ++i;
    return i;
}

}  // namespace velkarin::node::harness

#include "sse_deltas.hpp"

#include <cstring>
#include <initializer_list>

namespace velkarin::node::harness {

namespace {

inline bool isContinuation(unsigned char c) {
    return (c & 0xc0) == 0x80;
}

//! Length of the valid UTF-8 sequence at `p[0..n)` (no overlong forms, no surrogates, nothing
//! above U+10FFFF), or 0.
size_t sequenceAt(const unsigned char* p, size_t n) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    if (c < 0xe0) return c >= 0xc2 && n >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (c < 0xf0) {
        if (n < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return 0;
        return (c == 0xe0 && p[1] < 0xa0) || (c == 0xed && p[1] > 0x9f) ? 0 : 3;
    }
    if (c > 0xf4 || n < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
        return 0;
    return (c == 0xf0 && p[1] < 0x90) || (c == 0xf4 && p[1] > 0x8f) ? 0 : 4;
}

//! Whether `p[0..n)` is valid UTF-8. Text of ASCII and two-byte characters (most languages written
//! in Latin, Greek or Cyrillic letters) is checked 16 bytes at a time; blocks with longer
//! characters one character at a time.
bool validUtf8(const unsigned char* p, size_t n) {
    size_t i = 0;  // always at the start of a character
    while (i < n) {
#if defined(__SSE2__)
        if (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const auto atLeast = [&v](unsigned char bound) {
                return static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(bound))), v)));
            };
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
            if (high == 0) {
                i += 16;
                continue;
            }
            const unsigned fromC0 = atLeast(0xc0), fromC2 = atLeast(0xc2), fromE0 = atLeast(0xe0);
            if ((fromC0 & ~fromC2) == 0 && fromE0 == 0) {
                // Only ASCII, continuations and leads of two-byte characters: every lead but a
                // last one is followed by a continuation, and every continuation follows a lead.
                const unsigned continuation = high & ~fromC0;
                const unsigned lead = fromC2;
                if (((lead << 1) & 0xffff) != continuation) return false;
                i += (lead & 0x8000) ? 15 : 16;  // a last lead starts the next block
                continue;
            }
            // Longer characters: one at a time through this block.
            for (const size_t blockEnd = i + 16; i < blockEnd;) {
                const size_t len = sequenceAt(p + i, n - i);
                if (len == 0) return false;
                i += len;
            }
            continue;
        }
#endif
        const size_t len = sequenceAt(p + i, n - i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

constexpr size_t kSlowRun = ~size_t{0};

//! Length of the start of `p..end` free of '"', '\\' and control characters, checked on the way
//! to be valid UTF-8 of ASCII and two-byte characters, 32 bytes at a time (the last block reads
//! back into the text before `p`, which begins at `start`). kSlowRun when the text has longer or
//! broken characters, or when it is too short to read in blocks: the text is then read a byte at a
//! time and checked by validUtf8.
size_t plainUtf8Run(const char* start, const char* p, const char* end) {
#if defined(__SSE2__)
    if (end - start < 32) return kSlowRun;
    // Bytes compared as signed: continuations 0x80..0xbf are below -64, leads of two-byte
    // characters 0xc2..0xdf between -63 and -32, longer or broken leads the rest of the negatives.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  lastControl = _mm_set1_epi8(0x1f), belowLead = _mm_set1_epi8(-64),
                  aboveBadLead = _mm_set1_epi8(-63), longLead = _mm_set1_epi8(-32);
    // The mask of a comparison over the 32 bytes at `at` (two halves of 16).
    const auto mask32 = [](const __m128i(&v)[2], auto&& test) {
        return static_cast<uint32_t>(_mm_movemask_epi8(test(v[0]))) |
               static_cast<uint32_t>(_mm_movemask_epi8(test(v[1]))) << 16;
    };
    size_t i = 0;
    uint32_t carry = 0;  // the previous block ended with the lead of a two-byte character
    const auto n = static_cast<size_t>(end - p);
    while (i < n) {
        const size_t remaining = n - i;
        const unsigned shift = remaining >= 32 ? 0 : static_cast<unsigned>(32 - remaining);
        const char* at = p + i - shift;
        const __m128i v[2] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16))};
        const uint32_t highAll = mask32(v, [](__m128i x) { return x; });
        const uint32_t stop = mask32(v,
                                     [&](__m128i x) {
                                         return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, lastControl), x),
                                                             _mm_or_si128(_mm_cmpeq_epi8(x, quote),
                                                                          _mm_cmpeq_epi8(x, backslash)));
                                     }) >>
                              shift;
        const unsigned width = 32 - shift;
        const unsigned limit = stop ? static_cast<unsigned>(std::countr_zero(stop)) : width;
        const uint32_t inRun = static_cast<uint32_t>((uint64_t{1} << limit) - 1);
        const uint32_t high = (highAll >> shift) & inRun;
        if (high == 0) {  // ASCII, which cannot continue a character begun before
            if (carry) return kSlowRun;
            if (stop) return i + limit;
            i += width;
            continue;
        }
        const uint32_t continuation =
            (mask32(v, [&](__m128i x) { return _mm_cmpgt_epi8(belowLead, x); }) >> shift) & inRun;
        const uint32_t lead =
            (mask32(v,
                    [&](__m128i x) {
                        return _mm_and_si128(_mm_cmpgt_epi8(x, aboveBadLead), _mm_cmpgt_epi8(longLead, x));
                    }) >>
             shift) &
            inRun;
        if ((continuation | lead) != high) return kSlowRun;
        if ((((lead << 1) | carry) & inRun) != continuation) return kSlowRun;
        carry = limit ? (lead >> (limit - 1)) & 1 : carry;
        if (stop) return carry ? kSlowRun : i + limit;
        i += width;
    }
#else
    (void)start;
    (void)p;
    (void)end;
#endif
    return kSlowRun;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

//! The code unit of the four hex digits at `p`, or -1.
long hexUnit(const char* p) {
    long unit = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hexDigit(p[k]);
        if (h < 0) return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

void appendCodePoint(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

//! Length of the checked escape at `p` (a backslash), or 0 when the readers do not accept it.
//! Half a surrogate pair is given up: the full parse reads it in a way of its own.
size_t escapeLength(const char* p, const char* end) {
    if (end - p < 2) return 0;
    switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return 2;
        case 'u':
            break;
        default:
            return 0;
    }
    if (end - p < 6) return 0;
    const long unit = hexUnit(p + 2);
    if (unit < 0) return 0;
    if (unit < 0xd800 || unit > 0xdfff) return 6;
    if (unit > 0xdbff || end - p < 12 || p[6] != '\\' || p[7] != 'u') return 0;
    const long low = hexUnit(p + 8);
    return low < 0xdc00 || low > 0xdfff ? 0 : 12;
}

//! Appends the text of the checked escape at `p` (a backslash) and gives the position after it.
const char* appendEscape(std::string& out, const char* p) {
    const char c = p[1];
    p += 2;
    switch (c) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            auto cp = static_cast<uint32_t>(hexUnit(p));
            p += 4;
            if (cp >= 0xd800 && cp <= 0xdbff) {  // a checked pair: "\uD83D\uDE42"
                cp = 0x10000 + ((cp - 0xd800) << 10) + (static_cast<uint32_t>(hexUnit(p + 2)) - 0xdc00);
                p += 6;
            }
            appendCodePoint(out, cp);
            break;
        }
        default:
            out += c;  // '"', '\\', '/'
    }
    return p;
}

//! Reads the contents of a string from `p` (after its opening quote) to its closing quote, once:
//! plain runs are checked 16 bytes at a time and appended to `out` (when not null) as they stand,
//! escapes checked and decoded. Gives the position after the closing quote, or null; `escaped`
//! tells whether there were escapes.
const char* scanString(const char* start, const char* p, const char* end, std::string* out, bool& escaped) {
    for (;;) {
        const char* run = p;
        if (const size_t plain = plainUtf8Run(start, p, end); plain != kSlowRun) {
            p += plain;
        } else {
            while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
            if (!validUtf8(reinterpret_cast<const unsigned char*>(run), static_cast<size_t>(p - run)))
                return nullptr;
        }
        if (out) out->append(run, static_cast<size_t>(p - run));
        if (p == end || static_cast<unsigned char>(*p) < 0x20) return nullptr;
        if (*p == '"') return p + 1;
        const size_t length = escapeLength(p, end);
        if (length == 0) return nullptr;
        escaped = true;
        if (out) appendEscape(*out, p);
        p += length;
    }
}

//! A reader of one payload of a known shape. Every method leaves `ok` false (and the reader
//! stuck) at the first thing it does not accept.
class DeltaCursor {
  public:
    //! Bytes outside ASCII can stand only inside strings, whose text is checked to be UTF-8 as it
    //! is read.
    explicit DeltaCursor(std::string_view text)
        : start_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}
    //! A cursor at `p` in the line that begins at `start`, in text that goes on to `end`: line
    //! breaks are not white space, they end the line and what is read.
    DeltaCursor(const char* start, const char* p, const char* end)
        : start_(start), p_(p), end_(end), lineBreaksEnd_(true) {}

    const char* at() const { return p_; }

    bool ok = true;

    void space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || (!lineBreaksEnd_ && (*p_ == '\n' || *p_ == '\r'))))
            ++p_;
    }
    //! The next character, after white space ('\0' at the end).
    char peek() {
        space();
        return p_ < end_ ? *p_ : '\0';
    }
    bool atEnd() {
        space();
        return p_ == end_;
    }
    void fail() { ok = false; }

    //! Back to the start, for reading the payload another way.
    void rewind() {
        p_ = start_;
        ok = true;
    }

    //! Steps over `text` when the payload continues with exactly it (a constant, compared inline).
    template <size_t N>
    bool literal(const char (&text)[N]) {
        constexpr size_t size = N - 1;
        if (!ok || static_cast<size_t>(end_ - p_) < size) return false;
#if defined(__SSE2__)
        if constexpr (size >= 16) {
            // 16 bytes at a time, the last block overlapping the one before.
            const auto same = [this, &text](size_t at) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + at));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
                return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xffff;
            };
            for (size_t at = 0; at + 16 < size; at += 16)
                if (!same(at)) return false;
            if (!same(size - 16)) return false;
            p_ += size;
            return true;
        }
#endif
        if (std::memcmp(p_, text, size) != 0) return false;
        p_ += size;
        return true;
    }

    //! Steps over `text` and the quote after it when the string being read continues with
    //! exactly them.
    bool sameStringEnd(std::string_view text) {
        if (!ok || static_cast<size_t>(end_ - p_) <= text.size() || p_[text.size()] != '"' ||
            std::memcmp(p_, text.data(), text.size()) != 0)
            return false;
        p_ += text.size() + 1;
        return true;
    }

    //! Reads a string at the cursor.
    JsonStringView string() {
        if (!ok || peek() != '"') return fail(), JsonStringView{};
        ++p_;
        return contents();
    }

    //! Reads the rest of a string whose opening quote is behind the cursor.
    JsonStringView contents() {
        if (!ok) return {};
        const char* start = p_;
        bool escaped = false;
        const char* after = scanString(start_, p_, end_, nullptr, escaped);
        if (!after) return fail(), JsonStringView{};
        p_ = after;
        return {std::string_view(start, static_cast<size_t>(after - 1 - start)), escaped};
    }

    //! Reads an object at the cursor, calling `member(name)` with the cursor on each value; the
    //! callback reads the value. Escaped names are given up.
    template <typename F>
    void object(F&& member) {
        items('{', '}', [&](size_t) {
            const JsonStringView name = string();
            if (!ok || name.escaped || peek() != ':') return fail();
            ++p_;
            member(name.raw);
        });
    }

    //! Reads an array at the cursor, calling `item(position)` with the cursor on each item.
    template <typename F>
    void array(F&& item) {
        items('[', ']', item);
    }

    //! Skips a scalar: a string, a short integer, true, false or null.
    void scalar() {
        const char c = peek();
        if (c == '"') {
            string();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            integer();
        } else if (!word("true") && !word("false") && !word("null")) {
            fail();
        }
    }

    //! An integer of at most 15 digits; longer numbers, fractions and exponents are given up.
    int64_t integer() {
        if (!ok) return 0;
        space();
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        int64_t value = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') value = value * 10 + (*p_++ - '0');
        const size_t count = static_cast<size_t>(p_ - digits);
        if (count == 0 || count > 15 || (count > 1 && *digits == '0')) return fail(), 0;
        if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return fail(), 0;
        return negative ? -value : value;
    }

    //! An index as the full parse reads it: a number, or 0 for any other scalar.
    int64_t index() {
        const char c = peek();
        if (c == '-' || (c >= '0' && c <= '9')) return integer();
        scalar();
        return 0;
    }

    //! A string, or nothing for any other scalar.
    std::optional<JsonStringView> stringOrScalar() {
        if (peek() == '"') return string();
        scalar();
        return std::nullopt;
    }

  private:
    //! The items of an object or array between `open` and `close`, separated by commas.
    template <typename F>
    void items(char open, char close, F&& item) {
        if (!ok || peek() != open) return fail();
        ++p_;
        if (peek() == close) {
            ++p_;
            return;
        }
        for (size_t position = 0;; ++position) {
            item(position);
            if (!ok) return;
            const char c = peek();
            if (c != ',' && c != close) return fail();
            ++p_;
            if (c == close) return;
        }
    }

    bool word(std::string_view w) {
        if (static_cast<size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0)
            return false;
        p_ += w.size();
        return true;
    }

    const char* start_;
    const char* p_;
    const char* end_;
    bool lineBreaksEnd_ = false;
};

//! Tracks the members read once: a repeated one is given up (the full parse keeps the last).
class SeenMembers {
  public:
    bool first(unsigned bit) {
        const bool fresh = (seen_ & bit) == 0;
        seen_ |= bit;
        return fresh;
    }

  private:
    unsigned seen_ = 0;
};

void readAnthropicDeltaObject(DeltaCursor& in, AnthropicDelta& out) {
    SeenMembers seen;
    in.object([&](std::string_view name) {
        JsonStringView* field = nullptr;
        unsigned bit = 0;
        if (name == "type") {
            if (!seen.first(1)) return in.fail();
            if (in.peek() != '"') return in.scalar();
            const JsonStringView type = in.string();
            if (type.escaped) return in.fail();
            out.type = type.raw;
            return;
        }
        if (name == "text") {
            field = &out.text;
            bit = 2;
        } else if (name == "thinking") {
            field = &out.thinking;
            bit = 4;
        } else if (name == "partial_json") {
            field = &out.partialJson;
            bit = 8;
        }
        if (!field) return in.scalar();
        if (!seen.first(bit)) return in.fail();
        *field = in.stringOrScalar().value_or(JsonStringView{});
    });
}

void readOpenAiCall(DeltaCursor& in, OpenAiCallDelta& call) {
    SeenMembers seen;
    in.object([&](std::string_view name) {
        if (name == "index") {
            if (!seen.first(1)) return in.fail();
            call.index = in.index();
        } else if (name == "id") {
            if (!seen.first(2)) return in.fail();
            call.id = in.stringOrScalar();
        } else if (name == "function") {
            if (!seen.first(4)) return in.fail();
            if (in.peek() != '{') return in.scalar();
            SeenMembers fnSeen;
            in.object([&](std::string_view fnName) {
                if (fnName == "name") {
                    if (!fnSeen.first(1)) return in.fail();
                    call.name = in.stringOrScalar().value_or(JsonStringView{});
                } else if (fnName == "arguments") {
                    if (!fnSeen.first(2)) return in.fail();
                    call.arguments = in.stringOrScalar().value_or(JsonStringView{});
                } else {
                    in.scalar();
                }
            });
        } else {
            in.scalar();
        }
    });
}

void readOpenAiDeltaObject(DeltaCursor& in, OpenAiDelta& out) {
    SeenMembers seen;
    in.object([&](std::string_view name) {
        if (name == "content") {
            if (!seen.first(1)) return in.fail();
            out.content = in.stringOrScalar().value_or(JsonStringView{});
        } else if (name == "tool_calls") {
            if (!seen.first(2)) return in.fail();
            if (in.peek() != '[') return in.scalar();
            in.array([&](size_t) {
                if (in.peek() != '{') return in.fail();
                readOpenAiCall(in, out.calls.emplace_back());
            });
        } else {
            in.scalar();
        }
    });
}

}  // namespace

void appendJsonStringContent(std::string& out, JsonStringView s) {
    if (!s.escaped) {
        out.append(s.raw);
        return;
    }
    const char* p = s.raw.data();
    const char* end = p + s.raw.size();
    while (p < end) {
        const char* slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(end - p)));
        if (!slash) {
            out.append(p, end);
            return;
        }
        out.append(p, slash);
        p = appendEscape(out, slash);
    }
}

namespace {

//! The delta exactly as the provider writes it, from its opening brace up to its string's
//! contents: a few fixed texts around the index.
bool anthropicHead(DeltaCursor& in, WrittenAnthropicHead& out) {
    if (!in.literal(R"({"type":"content_block_delta","index":)")) return false;
    out.index = in.integer();
    if (!in.literal(R"(,"delta":{"type":")")) return false;
    if (in.literal(R"(text_delta","text":")")) {
        out.kind = DeltaKind::Text;
    } else if (in.literal(R"(input_json_delta","partial_json":")")) {
        out.kind = DeltaKind::PartialJson;
    } else if (in.literal(R"(thinking_delta","thinking":")")) {
        out.kind = DeltaKind::Thinking;
    } else {
        return false;
    }
    out.string = in.at();
    return in.ok;
}

//! The whole payload as the provider writes it; nothing when it differs in any way.
std::optional<AnthropicDelta> readWrittenAnthropicDelta(DeltaCursor& in) {
    WrittenAnthropicHead head;
    if (!anthropicHead(in, head)) return std::nullopt;
    AnthropicDelta out;
    out.index = head.index;
    out.hasDelta = true;
    const JsonStringView text = in.contents();
    switch (head.kind) {
        case DeltaKind::Text:
            out.type = "text_delta";
            out.text = text;
            break;
        case DeltaKind::Thinking:
            out.type = "thinking_delta";
            out.thinking = text;
            break;
        case DeltaKind::PartialJson:
            out.type = "input_json_delta";
            out.partialJson = text;
            break;
    }
    if (!in.literal("}}") || !in.atEnd()) return std::nullopt;
    return out;
}

bool isLineBreak(const char* p, const char* end) {
    return p < end && (*p == '\r' || *p == '\n');
}

}  // namespace

const char* appendJsonString(const char* lineStart, const char* p, const char* end, std::string* out) {
    bool escaped = false;
    return scanString(lineStart, p, end, out, escaped);
}

std::optional<WrittenAnthropicHead> readWrittenAnthropicHead(const char* line, const char* end) {
    DeltaCursor in(line, line, end);
    WrittenAnthropicHead head;
    if (!in.literal("data: ") || !anthropicHead(in, head)) return std::nullopt;
    return head;
}

const char* writtenAnthropicDeltaEvent(const char* line, const char* end) {
    DeltaCursor in(line, line, end);
    return in.literal("event: content_block_delta") && isLineBreak(in.at(), end) ? in.at() : nullptr;
}

const char* writtenAnthropicTail(const char* p, const char* end) {
    return end - p > 2 && p[0] == '}' && p[1] == '}' && isLineBreak(p + 2, end) ? p + 2 : nullptr;
}

std::optional<AnthropicDelta> readAnthropicDelta(std::string_view payload) {
    DeltaCursor in(payload);
    if (!in.ok) return std::nullopt;
    if (auto written = readWrittenAnthropicDelta(in)) return written;
    in.rewind();
    AnthropicDelta out;
    SeenMembers seen;
    bool typed = false;
    in.object([&](std::string_view name) {
        if (name == "type") {
            if (!seen.first(1)) return in.fail();
            typed = true;
            const JsonStringView type = in.string();
            if (type.escaped || type.raw != "content_block_delta") in.fail();
        } else if (name == "index") {
            if (!seen.first(2)) return in.fail();
            out.index = in.index();
        } else if (name == "delta") {
            if (!seen.first(4)) return in.fail();
            if (in.peek() != '{') return in.scalar();
            out.hasDelta = true;
            readAnthropicDeltaObject(in, out);
        } else {
            in.scalar();
        }
    });
    // Without a `type` member the event's name decides, which the full parse looks at.
    if (!in.ok || !in.atEnd() || !typed) return std::nullopt;
    return out;
}

namespace {

//! Scalar members after the ones read, each preceded by a comma, as long as their names are not
//! `taken` (a repeated or structural member is the full reading's).
bool otherScalarMembers(DeltaCursor& in, std::initializer_list<std::string_view> taken) {
    while (in.peek() == ',') {
        in.literal(",");
        const JsonStringView name = in.string();
        if (!in.ok || name.escaped || in.peek() != ':') return false;
        for (std::string_view t : taken)
            if (name.raw == t) return false;
        in.literal(":");
        in.scalar();
        if (!in.ok) return false;
    }
    return true;
}

bool openAiDelta(DeltaCursor& in, WrittenOpenAiHead& out);

//! A chunk as providers write it, from its opening brace up to its string's contents: the id
//! first, scalar members, then one choice whose delta is a piece of text or of one call's
//! arguments; read as fixed texts around the strings.
bool openAiHead(DeltaCursor& in, WrittenOpenAiHead& out, std::string_view knownId = {}) {
    if (!in.literal(R"({"id":")")) return false;
    if (!knownId.empty() && in.sameStringEnd(knownId)) {
        out.sameId = true;
    } else {
        out.id = in.contents();
    }
    // Most often the object's name and the choice follow at once.
    if (in.literal(R"(,"object":"chat.completion.chunk","choices":[{"index":0,"delta":{)"))
        return openAiDelta(in, out);
    for (;;) {  // "object", "created", "model", ... up to the choices
        if (in.literal(R"(,"object":"chat.completion.chunk")")) continue;
        if (in.literal(R"(,"choices":[{"index":0,"delta":{)")) break;
        if (!in.literal(",")) return false;
        const JsonStringView name = in.string();
        if (!in.ok || name.escaped || name.raw == "id" || name.raw == "choices" || !in.literal(":"))
            return false;
        in.scalar();
        if (!in.ok) return false;
    }
    return openAiDelta(in, out);
}

//! The delta's start, up to its string's contents.
bool openAiDelta(DeltaCursor& in, WrittenOpenAiHead& out) {
    if (in.literal(R"("content":")")) {
        out.call = false;
    } else if (in.literal(R"("tool_calls":[{"index":)")) {
        out.call = true;
        out.index = in.integer();
        if (!in.literal(R"(,"function":{"arguments":")")) return false;
    } else {
        return false;
    }
    out.string = in.at();
    return in.ok;
}

//! After the string: the closing brackets, with scalar members after the delta and the choice.
bool openAiTail(DeltaCursor& in, bool call) {
    // Most often the chunk ends right after the string.
    if (call ? in.literal("}}]}}]}") : in.literal("}}]}")) return true;
    return (!call || in.literal("}}]")) && in.literal("}") && otherScalarMembers(in, {"index", "delta"}) &&
           in.literal("}]") && otherScalarMembers(in, {"id", "choices"}) && in.literal("}") && in.ok;
}

//! The whole chunk as providers write it; false when the payload differs in any way.
bool readWrittenOpenAiDelta(DeltaCursor& in, OpenAiDelta& out) {
    WrittenOpenAiHead head;
    if (!openAiHead(in, head)) return false;
    out.id = head.id;
    if (head.call) {
        OpenAiCallDelta& call = out.calls.emplace_back();
        call.index = head.index;
        call.arguments = in.contents();
    } else {
        out.content = in.contents();
    }
    return openAiTail(in, head.call) && in.atEnd();
}

}  // namespace

std::optional<WrittenOpenAiHead> readWrittenOpenAiHead(const char* line, const char* end,
                                                       std::string_view knownId) {
    DeltaCursor in(line, line, end);
    WrittenOpenAiHead head;
    if (!in.literal("data: ") || !openAiHead(in, head, knownId)) return std::nullopt;
    return head;
}

const char* writtenOpenAiTail(const char* line, const char* p, const char* end, bool call) {
    DeltaCursor in(line, p, end);
    return openAiTail(in, call) && isLineBreak(in.at(), end) ? in.at() : nullptr;
}

bool readOpenAiDelta(std::string_view payload, OpenAiDelta& out) {
    out.id.reset();
    out.content = {};
    out.calls.clear();
    DeltaCursor in(payload);
    if (readWrittenOpenAiDelta(in, out) && in.ok) return true;
    out.id.reset();
    out.content = {};
    out.calls.clear();
    in.rewind();
    SeenMembers seen;
    in.object([&](std::string_view name) {
        if (name == "id") {
            if (!seen.first(1)) return in.fail();
            out.id = in.stringOrScalar();
        } else if (name == "choices") {
            if (!seen.first(2)) return in.fail();
            if (in.peek() != '[') return in.scalar();
            in.array([&](size_t position) {
                if (position > 0 || in.peek() != '{') return in.fail();
                SeenMembers choiceSeen;
                in.object([&](std::string_view choiceName) {
                    if (choiceName != "delta") return in.scalar();
                    if (!choiceSeen.first(1)) return in.fail();
                    if (in.peek() != '{') return in.scalar();
                    readOpenAiDeltaObject(in, out);
                });
            });
        } else if (name == "usage") {
            if (in.peek() == '{') return in.fail();  // once a stream: the full parse reads it
            in.scalar();
        } else {
            in.scalar();
        }
    });
    return in.ok && in.atEnd();
}

}  // namespace velkarin::node::harness

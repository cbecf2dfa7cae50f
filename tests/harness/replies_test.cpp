// The model reply readers: both event streams parsed whole and in awkward chunks, the JSON replies,
// and retry-after.
#include <gtest/gtest.h>

#include <random>

#include "harness/api_replies.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node::harness {
namespace {

using namespace std::chrono_literals;

std::string describe(const ParsedStep& s) {
    std::string out =
        "id=" + s.id.value_or("<none>") + " text=[" + s.text + "] thinking=[" + s.thinking + "]";
    for (const auto& c : s.calls) out += " call{" + c.id + "," + c.name + "," + c.argumentsText + "}";
    out += " usage=" + std::to_string(s.usage.freshInput) + "/" + std::to_string(s.usage.output) + "/" +
           std::to_string(s.usage.cached) + "/" + std::to_string(s.usage.cacheCreation);
    return out;
}

// An Anthropic stream with thinking, text in two pieces, a tool call whose arguments arrive in
// pieces, CR LF line ends, Turkish text and a four-byte character.
const std::string kAnthropicStream =
    "event: message_start\r\n"
    "data: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"usage\":{\"input_tokens\":12,"
    "\"output_tokens\":1,\"cache_read_input_tokens\":30,\"cache_creation_input_tokens\":4}}}\r\n"
    "\r\n"
    "event: ping\n"
    "data: {\"type\":\"ping\"}\n"
    "\n"
    "event: content_block_start\n"
    "data: "
    "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"thinking\",\"thinking\":"
    "\"\"}}\n"
    "\n"
    "event: content_block_delta\n"
    "data: "
    "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"thinking_delta\",\"thinking\":"
    "\"düşün\"}}\n"
    "\n"
    "event: content_block_start\n"
    "data: "
    "{\"type\":\"content_block_start\",\"index\":1,\"content_block\":{\"type\":\"text\",\"text\":\"Dosyayı "
    "\"}}\n"
    "\n"
    "event: content_block_delta\n"
    "data: "
    "{\"type\":\"content_block_delta\",\"index\":1,\"delta\":{\"type\":\"text_delta\",\"text\":\"okuyorum "
    "🙂\"}}\n"
    "\n"
    "data: this is not json\n"
    "\n"
    "event: content_block_start\n"
    "data: "
    "{\"type\":\"content_block_start\",\"index\":2,\"content_block\":{\"type\":\"tool_use\",\"id\":\"toolu_"
    "9\","
    "\"name\":\"read_file\",\"input\":{}}}\n"
    "\n"
    "event: content_block_delta\n"
    "data: "
    "{\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":"
    "\"{\\\"path\\\":\"}}\n"
    "\n"
    "event: content_block_delta\n"
    "data: "
    "{\"type\":\"content_block_delta\",\"index\":2,\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":"
    "\"\\\"a.txt\\\"}\"}}\n"
    "\n"
    "event: content_block_start\n"
    "data: "
    "{\"type\":\"content_block_start\",\"index\":3,\"content_block\":{\"type\":\"tool_use\",\"name\":\"list_"
    "dir\"}}\n"
    "\n"
    "event: message_delta\n"
    "data: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":57,\"cache_read_input_tokens\":20}}\n"
    "\n"
    "event: message_stop\n"
    "data: {\"type\":\"message_stop\"}\n";  // the last event has no closing blank line

// Call deltas arrive out of index order, with index 1 before index 0. Index 0's name is split into
// "read_" and "file", and index 2 has arguments but no name. Then come a garbage data line, an
// empty one, a usage-only chunk with spaces around it and a new id, and a final [DONE] with no
// line end.
const std::string kOpenAiStream =
    "data: "
    "{\"id\":\"chatcmpl-1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":"
    "\"Merhaba \"}}]}\r\n"
    "\r\n"
    "data: {\"id\":\"chatcmpl-1\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"dünya 🙂\"}}]}\r\n"
    "\r\n"
    ": keep-alive comment\n"
    "data: "
    "{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":1,\"id\":\"call_b\",\"function\":{\"name\":"
    "\"grep\","
    "\"arguments\":\"\"}}]}}]}\n"
    "data: "
    "{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"call_a\",\"function\":{\"name\":\"read_"
    "\","
    "\"arguments\":\"{\\\"pa\"}}]}}]}\n"
    "data: "
    "{\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"name\":\"file\",\"arguments\":"
    "\"th\\\":\\\"x\\\"}\"}}]}}]}\n"
    "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":2,\"function\":{\"arguments\":\"{}\"}}]}}]}\n"
    "data: garbage {\n"
    "data: \n"
    "   data: {\"id\":\"chatcmpl-2\",\"choices\":[],\"usage\":{\"prompt_tokens\":100,\"completion_tokens\":9,"
    "\"prompt_tokens_details\":{\"cached_tokens\":40}}}   \n"
    "data: [DONE]";

// output comes out as 57 because the message_delta value replaces the start's 1. The call at index
// 3 has neither id nor argument deltas, so it gets a generated id and "{}".
TEST(AnthropicSse, ReadsThinkingTextCallsAndUsage) {
    const ParsedStep s = parseAnthropicSse(kAnthropicStream);
    EXPECT_EQ(s.id, "msg_1");
    EXPECT_EQ(s.thinking, "düşün");
    EXPECT_EQ(s.text, "Dosyayı okuyorum 🙂");
    ASSERT_EQ(s.calls.size(), 2u);
    EXPECT_EQ(s.calls[0].id, "toolu_9");
    EXPECT_EQ(s.calls[0].name, "read_file");
    EXPECT_EQ(s.calls[0].argumentsText, "{\"path\":\"a.txt\"}");
    EXPECT_EQ(s.calls[1].id, "call-3");  // no id given: named by its index
    EXPECT_EQ(s.calls[1].argumentsText, "{}");
    EXPECT_EQ(s.usage.freshInput, 12);
    EXPECT_EQ(s.usage.output, 57);
    EXPECT_EQ(s.usage.cached, 30);  // the larger of start and delta
    EXPECT_EQ(s.usage.cacheCreation, 4);
}

// These payloads have no "type" member, so the event: line decides their kind. The start's own
// input object becomes argumentsText when no deltas follow, and an image block adds nothing.
TEST(AnthropicSse, StartInputAndEventNameWithoutType) {
    const ParsedStep s = parseAnthropicSse(
        "event: content_block_start\n"
        "data: {\"index\":5,\"content_block\":{\"type\":\"tool_use\",\"id\":\"t\",\"name\":\"grep\","
        "\"input\":{\"pattern\":\"a\"}}}\n\n"
        "event: message_delta\n"
        "data: {\"usage\":{\"input_tokens\":8,\"output_tokens\":3}}\n\n"
        "event: content_block_start\n"
        "data: {\"index\":1,\"content_block\":{\"type\":\"image\"}}\n\n");
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].argumentsText, "{\"pattern\":\"a\"}");
    EXPECT_EQ(s.usage.freshInput, 8);  // taken from the delta while still 0
    EXPECT_EQ(s.usage.output, 3);
    EXPECT_FALSE(s.id.has_value());
}

// freshInput 60 is prompt_tokens 100 minus cached_tokens 40. The id comes from the last chunk that
// carried one, and calls come out in index order whatever order they arrived in.
TEST(OpenAiSse, MergesCallsByIndexAndReadsUsage) {
    const ParsedStep s = parseOpenAiSse(kOpenAiStream);
    EXPECT_EQ(s.id, "chatcmpl-2");
    EXPECT_EQ(s.text, "Merhaba dünya 🙂");
    ASSERT_EQ(s.calls.size(), 2u);  // index 2 has no name and is dropped
    EXPECT_EQ(s.calls[0].id, "call_a");
    EXPECT_EQ(s.calls[0].name, "read_file");
    EXPECT_EQ(s.calls[0].argumentsText, "{\"path\":\"x\"}");
    EXPECT_EQ(s.calls[1].id, "call_b");
    EXPECT_EQ(s.calls[1].argumentsText, "{}");
    EXPECT_EQ(s.usage.freshInput, 60);
    EXPECT_EQ(s.usage.output, 9);
    EXPECT_EQ(s.usage.cached, 40);
    EXPECT_EQ(s.usage.cacheCreation, 0);
}

// A call delta with no index is taken as index 0, hence the generated id "call-0".
TEST(OpenAiSse, CallWithoutIdIsNamedByIndex) {
    const ParsedStep s = parseOpenAiSse(
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"name\":\"list_dir\"}}]}}]}\n");
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].id, "call-0");
}

// Feeding any chunking gives what the whole text gives: every two-piece split, then random
// chunkings down to single bytes (which cut characters and CR LF pairs).
template <typename Parser>
std::string chunked(const std::string& text, const std::vector<size_t>& cuts) {
    // Cuts are ascending absolute offsets. Each feed gets the bytes between consecutive cuts and
    // the tail goes in last, so a cut at 0 or at the end feeds an empty piece.
    Parser p;
    size_t at = 0;
    for (size_t cut : cuts) {
        p.feed(std::string_view(text).substr(at, cut - at));
        at = cut;
    }
    p.feed(std::string_view(text).substr(at));
    return describe(p.finish());
}

template <typename Parser>
void expectChunkingInvariant(const std::string& text, const std::string& whole) {
    // Every single cut from 0 through size inclusive, which covers an empty first piece and an
    // empty last piece.
    for (size_t cut = 0; cut <= text.size(); ++cut)
        ASSERT_EQ(chunked<Parser>(text, {cut}), whole) << "split at " << cut;
    // The fixed seed makes the random chunkings identical on every run, so a failing round number
    // can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<size_t> cuts;
        // maxPiece cycles through 1 to 9, so rounds 0, 9, 18 and so on cut after every byte, while
        // round 3 uses pieces of 1 to 4 bytes.
        const size_t maxPiece = 1 + round % 9;
        for (size_t at = 0; at < text.size();) {
            at += 1 + rng() % maxPiece;
            // Cuts at or beyond the end are dropped, because chunked always feeds the tail itself.
            if (at < text.size()) cuts.push_back(at);
        }
        ASSERT_EQ(chunked<Parser>(text, cuts), whole) << "round " << round;
    }
}

// The reference for each format is its one-shot parse of the same text.
TEST(SseChunks, AnyChunkingGivesTheWholeResult) {
    expectChunkingInvariant<AnthropicSseParser>(kAnthropicStream,
                                                describe(parseAnthropicSse(kAnthropicStream)));
    expectChunkingInvariant<OpenAiSseParser>(kOpenAiStream, describe(parseOpenAiSse(kOpenAiStream)));
}

// Every line end becomes a lone CR. The result must equal the original's, and chunking must not
// matter, even where a piece ends on a CR and the parser cannot yet tell whether an LF follows.
TEST(SseChunks, LoneCarriageReturnsEndLines) {
    std::string cr = kAnthropicStream;
    // First drops the LF of each CR LF pair. The next loop then turns the remaining bare LFs into
    // CRs.
    for (size_t at = 0; (at = cr.find("\r\n", at)) != std::string::npos;) cr.erase(at + 1, 1);
    for (auto& c : cr)
        if (c == '\n') c = '\r';
    EXPECT_EQ(describe(parseAnthropicSse(cr)), describe(parseAnthropicSse(kAnthropicStream)));
    expectChunkingInvariant<AnthropicSseParser>(cr, describe(parseAnthropicSse(kAnthropicStream)));
}

// The delta lines read directly and by the full JSON parse give the same step, for the common
// shapes and for everything unusual the direct reading must give up on. `direct` says whether the
// direct reader takes the payload itself (so that the common shapes stay on the fast path).
struct DeltaCase {
    // The text after "data: " for one event, as written in the stream.
    std::string payload;
    bool direct;
};

// Before the "Given up" marker, the direct reader must take the payload: unknown delta types,
// blocks that do not exist, padded or reordered members, and wrongly typed index, text or delta.
// After it come broken escapes, raw control bytes, malformed UTF-8, nested or duplicate members,
// escaped key names, unusual numbers, a missing type, another event type, trailing or truncated
// text, and [DONE].
const std::vector<DeltaCase> kAnthropicDeltas = {
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"düz metin 🙂"}})",
     true},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\" \\ \/ \b \f \n \r \t \u00e7\u0130\u0000"}})",
     true},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"çift \ud83d\ude42 \uD83D\uDE42"}})",
     true},
    {R"({"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta","thinking":"düşünüyorum"}})",
     true},
    {R"({"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"path\":\"a\\\"b\"}"}})",
     true},
    {R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"yanlış blok"}})", true},
    {R"({"type":"content_block_delta","index":9,"delta":{"type":"text_delta","text":"blok yok"}})", true},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"signature_delta","signature":"abc"}})",
     true},
    {" { \"type\" : \"content_block_delta\" ,\t\"index\" : 0 , \"delta\" : { \"type\" : \"text_delta\" , "
     "\"text\" : \"boşluklu\" } } ",
     true},
    {R"({"delta":{"text":"sırasız","type":"text_delta"},"index":0,"type":"content_block_delta"})", true},
    {R"({"type":"content_block_delta","index":0,"x":null,"y":true,"z":-12,"delta":{"type":"text_delta","w":"v","text":"fazla"}})",
     true},
    {R"({"type":"content_block_delta","index":-1,"delta":{"type":"text_delta","text":"eksi"}})", true},
    {R"({"type":"content_block_delta","index":"1","delta":{"type":"text_delta","text":"metin indeks"}})",
     true},
    {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"indekssiz"}})", true},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":12}})", true},
    {R"({"type":"content_block_delta","index":0,"delta":null})", true},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":7,"text":"tipsiz"}})", true},
    // Given up: the full parse decides.
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"yalnız \ud83d yarım"}})",
     false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"yalnız \ude42 alt"}})",
     false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\ud83d\u0041"}})",
     false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"\ud83d"}})", false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"kötü \x kaçış"}})",
     false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"kısa \u12"}})", false},
    {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
     "\"sekme\tham\"}}",
     false},
    {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"bozuk "
     "\xff\"}}",
     false},
    {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"uzun "
     "\xc0\xaf\"}}",
     false},
    {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"vekil "
     "\xed\xa0\x80\"}}",
     false},
    {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"yarım "
     "\xc3\"}}",
     false},
    {"{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"büyük "
     "\xf4\x90\x80\x80\"}}",
     false},
    {R"({"type":"content_block_delta","index":0,"x":{},"delta":{"type":"text_delta","text":"iç içe"}})",
     false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"bir","text":"iki"}})",
     false},
    {R"({"type":"content_block_delta","index":1,"index":0,"delta":{"type":"text_delta","text":"çift indeks"}})",
     false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","te\u0078t":"kaçışlı ad"}})",
     false},
    {R"({"type":"content_block_delta","index":0.0,"delta":{"type":"text_delta","text":"kesirli"}})", false},
    {R"({"type":"content_block_delta","index":1e0,"delta":{"type":"text_delta","text":"üslü"}})", false},
    {R"({"type":"content_block_delta","index":01,"delta":{"type":"text_delta","text":"sıfırlı"}})", false},
    {R"({"type":"content_block_delta","index":1234567890123456,"delta":{"type":"text_delta","text":"uzun"}})",
     false},
    {R"({"delta":{"type":"text_delta","text":"olay adından"},"index":0})", false},
    {R"({"type":"message_delta","usage":{"output_tokens":5}})", false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"artık"}}x)", false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"kesik)", false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"virgül",}})", false},
    {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}} {})", false},
    {R"([DONE])", false},
};

// The direct cases range from a full chunk with extra members to null or empty parts and wrongly
// typed ids and indexes. The given-up cases include several choices, a usage object, logprobs
// content, broken text, duplicate keys, non-object calls, fractional indexes, escaped key names,
// bad punctuation and a top-level array.
const std::vector<DeltaCase> kOpenAiDeltas = {
    {R"({"id":"c-1","object":"chat.completion.chunk","created":1694268190,"model":"m","system_fingerprint":null,"choices":[{"index":0,"delta":{"role":"assistant","content":"Merhaba 🙂"},"logprobs":null,"finish_reason":null}]})",
     true},
    {R"({"id":"c-\u0032","choices":[{"delta":{"content":"\" \\ \/ \b \f \n \r \t \u00e7 \ud83d\ude42"}}]})",
     true},
    {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"read_","arguments":""}}]}}]})",
     true},
    {R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"file","arguments":"{\"path\":\"ç\"}"}},{"index":1,"id":"call_b","function":{"name":"grep"}}]}}]})",
     true},
    {R"({"choices":[{"delta":{"tool_calls":[{"index":"3","id":5,"function":{"name":"list_dir","arguments":null}}]}}]})",
     true},
    {R"({"choices":[{"delta":{"tool_calls":[{"function":null},{"index":4}]}}]})", true},
    {R"({"choices":[{"delta":{"content":null,"tool_calls":null}}]})", true},
    {R"({"id":7,"choices":[],"usage":null})", true},
    {R"({"choices":[{"delta":null,"finish_reason":"stop"}]})", true},
    {R"({"choices":null})", true},
    {R"({})", true},
    {" {\t\"choices\" : [ { \"delta\" : { \"content\" : \"boşluk\" } } ] } ", true},
    // Given up: the full parse decides.
    {R"({"choices":[{"delta":{"content":"bir"}},{"delta":{"content":"iki"}}]})", false},
    {R"({"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":2,"prompt_tokens_details":{"cached_tokens":3}}})",
     false},
    {R"({"choices":[{"delta":{"content":"x"},"logprobs":{"content":[]}}]})", false},
    {R"({"choices":[{"delta":{"content":"yarım \ud83d"}}]})", false},
    {"{\"choices\":[{\"delta\":{\"content\":\"bozuk \xfe\"}}]}", false},
    {R"({"choices":[{"delta":{"content":"bir","content":"iki"}}]})", false},
    {R"({"id":"a","id":"b","choices":[]})", false},
    {R"({"choices":[{"delta":{"tool_calls":[7]}}]})", false},
    {R"({"choices":[{"delta":{"tool_calls":[{"index":2.5,"function":{"name":"kesir"}}]}}]})", false},
    {R"({"choices":[{"delta":{"con\u0074ent":"kaçışlı ad"}}]})", false},
    {R"({"choices":[{"delta":{"content":"virgül"},}]})", false},
    {R"({"choices":[{"delta":{"content":"kesik"})", false},
    {R"({"choices":[{"delta":{"content":"x"}}]}])", false},
    {R"(["dizi"])", false},
    {R"([DONE])", false},
};

// Blocks for every index the Anthropic cases aim at, then the case, then a plain delta after it.
std::string anthropicAround(const std::string& payload) {
    // Opens block 0 as text holding "<", block 1 as thinking and block 2 as a tool call, so cases
    // aiming at 0 to 2 hit real blocks. The closing ">" delta shows whether a case upset the
    // parser's state for later events.
    return "event: content_block_start\ndata: "
           R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":"<"}})"
           "\n\nevent: content_block_start\ndata: "
           R"({"type":"content_block_start","index":1,"content_block":{"type":"thinking","thinking":""}})"
           "\n\nevent: content_block_start\ndata: "
           R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"t","name":"grep"}})"
           "\n\nevent: content_block_delta\ndata: " +
           payload +
           "\n\nevent: content_block_delta\ndata: "
           R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":">"}})"
           "\n\n";
}

std::string openAiAround(const std::string& payload) {
    // The case is followed by a chunk adding ">". Both lines end in CR LF with no blank line
    // between, as in kOpenAiStream.
    return "data: " + payload + "\r\ndata: {\"choices\":[{\"delta\":{\"content\":\">\"}}]}\r\n";
}

template <typename Parser>
std::string parsedWith(SseDeltas deltas, std::string_view text) {
    // The delta strategy is chosen explicitly and the whole text is fed in one piece, so only the
    // strategy differs between the two calls compared.
    Parser p(deltas);
    p.feed(text);
    return describe(p.finish());
}

TEST(SseDeltaLines, DirectReadingMatchesTheFullParse) {
    for (const auto& c : kAnthropicDeltas) {
        const std::string stream = anthropicAround(c.payload);
        EXPECT_EQ(parsedWith<AnthropicSseParser>(SseDeltas::Direct, stream),
                  parsedWith<AnthropicSseParser>(SseDeltas::FullParse, stream))
            << c.payload;
        // The payload is trimmed here because one case is padded with spaces, and the direct
        // reader is called on the bare JSON.
        EXPECT_EQ(readAnthropicDelta(common::trimSpace(c.payload)).has_value(), c.direct) << c.payload;
    }
    // A single scratch object is reused across all cases. Only readOpenAiDelta's returned flag is
    // checked here; the stream comparison above covers the parsed content.
    OpenAiDelta scratch;
    for (const auto& c : kOpenAiDeltas) {
        const std::string stream = openAiAround(c.payload);
        EXPECT_EQ(parsedWith<OpenAiSseParser>(SseDeltas::Direct, stream),
                  parsedWith<OpenAiSseParser>(SseDeltas::FullParse, stream))
            << c.payload;
        EXPECT_EQ(readOpenAiDelta(common::trimSpace(c.payload), scratch), c.direct) << c.payload;
    }
}

TEST(SseDeltaLines, CharactersAtEveryPlaceOfALongText) {
    // Text is read 16 bytes at a time: every character, valid or broken, at every offset of a
    // block and across block borders, in text as providers write it and in a variant shape.
    struct Sequence {
        std::string bytes;
        bool valid;
    } sequences[] = {
        {"ç", true},
        {"€", true},
        {"🙂", true},
        {"\\u00e7", true},
        {"\\ud83d\\ude42", true},
        {"\\n", true},
        {"\xc3", false},
        {"\x80", false},
        {"\xc0\xaf", false},
        {"\xc1\x81", false},
        {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false},
        {"\xe2\x82", false},
        {"\xc3\xc3", false},
        {"\xf8\x88\x80\x80\x80", false},
        {"\x1f", false},
        {"\\ud83d", false},
    };
    for (const auto& seq : sequences) {
        for (size_t offset = 0; offset < 72; ++offset) {  // over two blocks of 32 bytes
            std::string text;
            // Every fifth padding character is the two-byte "ş", so the sequence starts at
            // shifting byte offsets and multibyte characters straddle the block borders.
            for (size_t i = 0; i < offset; ++i) text += i % 5 == 4 ? "ş" : "a";
            text += seq.bytes + "son";
            // The usual member order, and a reordered shape with text before type and index first.
            for (const std::string& payload :
                 {R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text +
                      "\"}}",
                  R"({"index":0,"type":"content_block_delta","delta":{"text":")" + text +
                      R"(","type":"text_delta"}})"}) {
                const std::string stream = anthropicAround(payload);
                ASSERT_EQ(parsedWith<AnthropicSseParser>(SseDeltas::Direct, stream),
                          parsedWith<AnthropicSseParser>(SseDeltas::FullParse, stream))
                    << payload;
                // Acceptance must match validity: the direct reader has to reject each broken
                // sequence itself, at every offset, instead of copying it through.
                ASSERT_EQ(readAnthropicDelta(payload).has_value(), seq.valid) << payload;
            }
            const std::string chunk =
                R"({"id":"c","choices":[{"index":0,"delta":{"content":")" + text + "\"}}]}";
            OpenAiDelta scratch;
            ASSERT_EQ(parsedWith<OpenAiSseParser>(SseDeltas::Direct, openAiAround(chunk)),
                      parsedWith<OpenAiSseParser>(SseDeltas::FullParse, openAiAround(chunk)))
                << chunk;
            // The same validity rule for the chunk format, at the same offsets.
            ASSERT_EQ(readOpenAiDelta(chunk, scratch), seq.valid) << chunk;
        }
    }
}

TEST(SseDeltaLines, AnEventsDataSpreadOverLines) {
    // A delta is applied as soon as its data line is read; a further data line with text makes
    // the event's joined payload no JSON, so the delta is taken back.
    const std::string delta =
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"tek"}})";
    const std::string missing =
        R"(data: {"type":"content_block_delta","index":7,"delta":{"type":"text_delta","text":"yok"}})";
    // Cases: the event gets an empty, a blank or a text-bearing second data line, a ping event
    // line, or a delta aimed at missing block 7. The last case splits one JSON object across two
    // data lines.
    const std::vector<std::string> events = {
        delta + "\ndata:\n",
        delta + "\ndata:    \r\n",
        delta + "\ndata: x\n",
        delta + "\ndata:\ndata: {}\n",
        delta + "\nevent: ping\ndata: \"\"\n",
        missing + "\ndata: x\n",
        "data: {\"type\":\"content_block_delta\",\"index\":0,\ndata: "
        "\"delta\":{\"type\":\"text_delta\",\"text\":\"iki satır\"}}\n",
    };
    for (const auto& event : events) {
        // After each event comes a plain delta with no event: line and no closing blank line.
        // Finish must flush it, and it shows the parser recovered after the case.
        const std::string stream = anthropicAround("{}") + "event: content_block_delta\n" + event + "\n" +
                                   "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{"
                                   "\"type\":\"text_delta\",\"text\":\"!\"}}\n";
        const std::string full = parsedWith<AnthropicSseParser>(SseDeltas::FullParse, stream);
        EXPECT_EQ(parsedWith<AnthropicSseParser>(SseDeltas::Direct, stream), full) << event;
        expectChunkingInvariant<AnthropicSseParser>(stream, full);
    }
    // Parses without the trailing "!" delta, so after the "<" and ">" from anthropicAround only
    // the event's own effect remains.
    const auto textOf = [](const std::string& event) {
        return parseAnthropicSse(anthropicAround("{}") + "event: content_block_delta\n" + event + "\n").text;
    };
    // An empty second data line leaves the delta in place, so "tek" is kept.
    EXPECT_EQ(textOf(events[0]), "<>tek");
    // A second data line holding "x" breaks the joined payload, so the earlier "tek" is taken
    // back.
    EXPECT_EQ(textOf(events[2]), "<>");
    // The two halves joined make valid JSON, so the split delta is applied whole.
    EXPECT_EQ(textOf(events[6]), "<>iki satır");
}

TEST(SseDeltaLines, ReadDirectlyTheCommonShapesGiveTheirText) {
    // Not only equal to the full parse: the text itself, escapes and pairs decoded.
    const ParsedStep anthropic = parseAnthropicSse(anthropicAround(kAnthropicDeltas[1].payload));
    EXPECT_EQ(anthropic.text, std::string("<\" \\ / \b \f \n \r \t çİ") + '\0' + ">");
    const ParsedStep openAi = parseOpenAiSse(openAiAround(kOpenAiDeltas[1].payload));
    // The escaped digit in the id is decoded too, not only the text.
    EXPECT_EQ(openAi.id, "c-2");
    EXPECT_EQ(openAi.text, "\" \\ / \b \f \n \r \t ç 🙂>");
}

TEST(SseDeltaLines, AnyChunkingOfEveryCaseGivesTheFullParse) {
    for (const auto& c : kAnthropicDeltas) {
        // Every case, accepted directly or not, must survive any chunking with the full parse as
        // reference.
        const std::string stream = anthropicAround(c.payload);
        SCOPED_TRACE(c.payload);
        expectChunkingInvariant<AnthropicSseParser>(
            stream, parsedWith<AnthropicSseParser>(SseDeltas::FullParse, stream));
    }
    for (const auto& c : kOpenAiDeltas) {
        const std::string stream = openAiAround(c.payload);
        SCOPED_TRACE(c.payload);
        expectChunkingInvariant<OpenAiSseParser>(stream,
                                                 parsedWith<OpenAiSseParser>(SseDeltas::FullParse, stream));
    }
}

// Streams whose lines are almost, but not quite, what providers write: lines read whole at their
// start must give up on every difference and leave them to the line-by-line reading.
std::string writtenOpenAi(const std::string& id, const std::string& delta, const std::string& after = "") {
    // Builds one data line in the usual member order. `after` goes inside the choice, after the
    // delta object.
    return "data: {\"id\":\"" + id + "\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0," +
           "\"delta\":{" + delta + "}" + after + "}]}";
}

TEST(SseWholeLines, NearMissesGiveTheFullParse) {
    // The trailing space inside the content keeps text from one line distinguishable from the next
    // when they are concatenated.
    const std::string text = R"("content":"metin ")";
    const std::string arguments = R"("tool_calls":[{"index":0,"function":{"arguments":"{\"a\":1}"}}])";
    const std::string openCall =
        R"("tool_calls":[{"index":0,"id":"call_a","type":"function","function":{"name":"grep","arguments":""}}])";
    const std::vector<std::string> openAi = {
        // Ids: repeated, changed, escaped, beginning like the one before.
        writtenOpenAi("a", text) + "\n" + writtenOpenAi("a", text) + "\n" + writtenOpenAi("ab", text) + "\n" +
            writtenOpenAi("a", text) + "\n",
        writtenOpenAi("a", text) + "\n" + writtenOpenAi(R"(a\u0062)", text) + "\n",
        writtenOpenAi(R"(x\"y)", text) + "\n" + writtenOpenAi(R"(x\"y)", text) + "\n" +
            writtenOpenAi("x", text) + "\n",
        writtenOpenAi("a", text) + "\n" + writtenOpenAi("a\x01", text) + "\n",
        // Arguments for a call not opened yet, then for one opened.
        writtenOpenAi("a", arguments) + "\n" + writtenOpenAi("a", openCall) + "\n" +
            writtenOpenAi("a", arguments) + "\r\n",
        // Members after the delta and the choice, white space, something after the chunk.
        writtenOpenAi("a", text, R"(,"logprobs":null,"finish_reason":null)") + "\n",
        writtenOpenAi("a", text) + " \n" + writtenOpenAi("a", text) + "\t\r\n",
        writtenOpenAi("a", text) + "x\n" + writtenOpenAi("a", text) + "}\n",
        writtenOpenAi("a", R"("content":"kesik)") + "\n" + writtenOpenAi("a", text) + "\n",
        "data:" + writtenOpenAi("a", text).substr(6) + "\ndata:  " + writtenOpenAi("b", text).substr(6) +
            "\n",
    };
    // Each near miss must match the full parse both in one piece and under any chunking.
    for (const auto& stream : openAi) {
        SCOPED_TRACE(stream);
        const std::string full = parsedWith<OpenAiSseParser>(SseDeltas::FullParse, stream);
        EXPECT_EQ(parsedWith<OpenAiSseParser>(SseDeltas::Direct, stream), full);
        expectChunkingInvariant<OpenAiSseParser>(stream, full);
    }
    // With ids a, a, ab, a the result is the last one. A reader must notice when an id only begins
    // like the previous one.
    EXPECT_EQ(parseOpenAiSse(openAi[0]).id, "a");
    EXPECT_EQ(parseOpenAiSse(openAi[1]).id, "ab");
    // Arguments sent before the call is opened are kept, and later ones are appended, giving the
    // object twice.
    EXPECT_EQ(parseOpenAiSse(openAi[4]).calls.at(0).argumentsText, R"({"a":1}{"a":1})");
    // An id holding an escaped quote is followed by plain "x", which must replace it.
    EXPECT_EQ(parseOpenAiSse(openAi[2]).id, "x");

    const std::string delta =
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"metin"}})";
    // The near misses are: a space after the event name, a longer event name, no space after the
    // colon plus a stray brace, a ping line between event and data plus trailing text, data with
    // no type, and lone CRs around two deltas.
    const std::vector<std::string> anthropic = {
        "event: content_block_delta \n" + delta + " \n\n",
        "event: content_block_deltas\n" + delta + "\n\n",
        "event:content_block_delta\n" + delta + "}\n\n",
        "event: content_block_delta\nevent: ping\n" + delta + "x\r\n\r\n",
        "event: content_block_delta\ndata: "
        "{\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"adsız\"}}\n\n",
        "event: content_block_delta\r" + delta + "\r\r" + delta + "\r\r",
    };
    for (const auto& event : anthropic) {
        const std::string stream = anthropicAround("{}") + event;
        SCOPED_TRACE(stream);
        const std::string full = parsedWith<AnthropicSseParser>(SseDeltas::FullParse, stream);
        EXPECT_EQ(parsedWith<AnthropicSseParser>(SseDeltas::Direct, stream), full);
        expectChunkingInvariant<AnthropicSseParser>(stream, full);
    }
    // Data without a type is taken as a content_block_delta from the event name.
    EXPECT_EQ(parseAnthropicSse(anthropicAround("{}") + anthropic[4]).text, "<>adsız");
    // With lone CR line ends both deltas are applied, giving the text twice.
    EXPECT_EQ(parseAnthropicSse(anthropicAround("{}") + anthropic[5]).text, "<>metinmetin");
}

TEST(SseLines, KeepsOnlyTheOpenLine) {
    // A long stream fed byte by byte never holds more than the line being read.
    SseLines lines;
    size_t count = 0, longest = 0;
    // Each line carries 1006 bytes ("data: " plus 1000 x's) before its CR LF.
    const std::string line = "data: " + std::string(1000, 'x') + "\r\n";
    for (int i = 0; i < 50; ++i)
        for (char c : line)
            lines.feed(std::string_view(&c, 1), [&](std::string_view l) {
                ++count;
                longest = std::max(longest, l.size());
            });
    lines.finish([&](std::string_view) { ++count; });
    // Fifty lines were reported while feeding, so finish reports nothing more once the last line
    // is closed.
    EXPECT_EQ(count, 50u);
    // 1006 shows that each line reaches the callback without its CR LF.
    EXPECT_EQ(longest, 1006u);
}

TEST(JsonReplies, Anthropic) {
    auto reply = common::parseJson(R"({"id":"msg_2","content":[
        {"type":"thinking","thinking":"hm"},{"type":"text","text":"a"},
        {"type":"tool_use","name":"grep","input":{"pattern":"x"}},
        {"type":"tool_use","id":"t2","name":"list_dir"},
        {"type":"tool_use","id":"t3"},
        {"type":"text","text":"b"}],
        "usage":{"input_tokens":5,"output_tokens":6,"cache_read_input_tokens":7,"cache_creation_input_tokens":8}})");
    // The first call has no id and becomes "call-0", numbered by its place among the calls, not
    // among the content blocks. A tool_use without a name is dropped, and text blocks are joined
    // without a separator.
    const ParsedStep s = readAnthropicReply(reply->as_object());
    EXPECT_EQ(describe(s),
              "id=msg_2 text=[ab] thinking=[hm] call{call-0,grep,{\"pattern\":\"x\"}} call{t2,list_dir,{}} "
              "usage=5/6/7/8");
}

TEST(JsonReplies, ChatCompletions) {
    auto reply = common::parseJson(R"({"id":"c1","choices":[{"message":{"content":"ok","tool_calls":[
        {"id":"k1","type":"function","function":{"name":"read_file","arguments":"{\"path\":\"a\"}"}},
        {"type":"function","function":{"name":"grep"}},
        {"id":"k3","function":{"arguments":"{}"}}]}}],
        "usage":{"prompt_tokens":10,"completion_tokens":2,"prompt_tokens_details":{"cached_tokens":4}}})");
    // A missing call id is named "call-1" by its position, missing arguments become "{}" and a
    // call without a name is dropped. freshInput 6 is prompt_tokens 10 minus cached 4.
    EXPECT_EQ(
        describe(readOpenAiReply(reply->as_object())),
        "id=c1 text=[ok] thinking=[] call{k1,read_file,{\"path\":\"a\"}} call{call-1,grep,{}} usage=6/2/4/0");
    // Null content gives empty text. An absent usage object gives all zeros.
    auto nullContent = common::parseJson(R"({"choices":[{"message":{"content":null}}]})");
    EXPECT_EQ(describe(readOpenAiReply(nullContent->as_object())),
              "id=<none> text=[] thinking=[] usage=0/0/0/0");
}

TEST(RetryAfter, SecondsAndDates) {
    // 2026-01-01T00:00:00Z
    const auto now = std::chrono::system_clock::from_time_t(1767225600);
    struct Case {
        std::optional<std::string> header;
        std::optional<int64_t> seconds;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"7", 7},
        {" 7 ", 7},
        {"0", 0},
        {"1.2", 2},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"-3", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"Thu, 01 Jan 2026 00:00:30 GMT", 30},
        {"Wed, 31 Dec 2025 23:00:00 GMT", 0},  // in the past: at least 0
        {"Thu, 01 Jan 2026 00:00:30 PST", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto header = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(retryAfterSeconds(header, now), c.seconds) << c.header.value_or("<absent>");
    }
    // Half a second later the remaining 29.5 seconds still round up to 30.
    EXPECT_EQ(retryAfterSeconds("Thu, 01 Jan 2026 00:00:30 GMT", now + 500ms), 30);
}

}  // namespace
}  // namespace velkarin::node::harness

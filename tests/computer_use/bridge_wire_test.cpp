// The bridge's request reading, authorisation and answer heads, without sockets.
#include <gtest/gtest.h>

#include "computer_use/bridge_wire.hpp"

namespace velkarin::desktop {
namespace {

// A fixed 64-character token shared by the authorisation table, the reader tests and request();
// the near-miss cases change its length or its last character, so its exact length matters.
const std::string kToken(64, 'a');

TEST(BridgeWire, RequestLineAndHeaders) {
    // The head has runs of spaces in the request line, a fourth word after the version, padded
    // header names and values, and a line with no colon; method and path still come out, the
    // fourth word makes no error, and the bad line is dropped.
    const auto head = parse_request_head(
        "POST   /desktop_act  HTTP/1.1 extra\r\nHost: x\r\n  Content-Length :  12  \r\nno colon here\r\n"
        "X-Empty:\r\nAuthorization: Bearer one\r\nauthorization: Bearer two:three");
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.path, "/desktop_act");
    // " Content-Length :  12  " becomes key "content-length" with value "12": the name is trimmed
    // and lowercased, and the value is trimmed on both sides.
    EXPECT_EQ(head.headers.at("content-length"), "12");
    // An empty value after the colon still makes an entry, so an empty header can be told apart
    // from a missing one.
    EXPECT_EQ(head.headers.at("x-empty"), "");
    // A later header replaces an earlier one; the value is split at the first colon only.
    EXPECT_EQ(head.headers.at("authorization"), "Bearer two:three");
    EXPECT_FALSE(head.headers.contains("no colon here"));
}

// An empty or one-word request line is not an error: the method is whatever word came first,
// possibly empty, and the path falls back to "/".
TEST(BridgeWire, EmptyRequestLine) {
    const auto none = parse_request_head("");
    EXPECT_EQ(none.method, "");
    EXPECT_EQ(none.path, "/");
    const auto only_method = parse_request_head("GET");
    EXPECT_EQ(only_method.method, "GET");
    EXPECT_EQ(only_method.path, "/");
}

// A lone high byte in the path and a cut-off multi-byte lead in a header value are each replaced
// by the same three-byte sequence, so later code only ever sees valid UTF-8.
TEST(BridgeWire, InvalidUtf8IsReplaced) {
    const auto head = parse_request_head("GET /h\xff\r\nX-A: \xc3");
    EXPECT_EQ(head.path, "/h\xef\xbf\xbd");
    EXPECT_EQ(head.headers.at("x-a"), "\xef\xbf\xbd");
}

// The table fixes the accepted form: the scheme must be exactly "Bearer" or "bearer", any number
// of spaces may come before the token, trailing blanks are ignored, and the token must match in
// both length and content; a missing header is refused.
TEST(BridgeWire, Authorization) {
    struct Case {
        std::optional<std::string> header;
        bool accepted;
    };
    // Same length as the token but with a different last character, so acceptance needs every
    // character to match, not just the length or a prefix.
    const std::string near_miss = "Bearer " + kToken.substr(0, 63) + "b";
    const Case cases[] = {
        {std::nullopt, false},
        {"Bearer " + kToken, true},
        {"bearer " + kToken, true},
        {"bearer " + kToken + "   \t", true},
        {"Bearer    " + kToken, true},
        {"BEARER " + kToken, false},
        {"BeArEr " + kToken, false},
        {"Basic " + kToken, false},
        {"Bearer", false},
        {"Bearer ", false},
        {kToken, false},
        {near_miss, false},
        {"Bearer " + kToken.substr(1), false},
        {"Bearer " + kToken + "a", false},
        {"Bearer " + kToken + " x", false},
    };
    for (const auto& c : cases) {
        // A fresh map for each case means only this one header is present; on failure the header
        // text is printed to name the case.
        HeaderMap headers;
        if (c.header) headers["authorization"] = *c.header;
        EXPECT_EQ(authorize_header(headers, kToken), c.accepted) << c.header.value_or("(none)");
    }
}

// Content-Length is read as decimal digits with at most one leading plus, and leading zeros are
// allowed ("007" gives 7); a minus sign, trailing text, an empty value, a doubled plus, a
// fraction, hex, or a value beyond 64 bits all give 0, the same as a missing header.
TEST(BridgeWire, DeclaredBodyLength) {
    const std::pair<std::optional<std::string>, uint64_t> cases[] = {
        {std::nullopt, 0}, {"0", 0},
        {"12", 12},        {"+12", 12},
        {"65537", 65537},  {"-1", 0},
        {"12abc", 0},      {"", 0},
        {"+", 0},          {"++1", 0},
        {"1.5", 0},        {"0x10", 0},
        {"007", 7},        {"99999999999999999999999", 0},
    };
    for (const auto& [value, expected] : cases) {
        HeaderMap headers;
        if (value) headers["content-length"] = *value;
        EXPECT_EQ(declared_body_length(headers), expected) << value.value_or("(none)");
    }
}

// Builds a complete authorised POST to /desktop_act: the request line, the bearer line, any extra
// header lines, the blank line that ends the head, then the raw body bytes.
std::string request(const std::string& extra_headers, const std::string& body = "") {
    return "POST /desktop_act HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\n" + extra_headers + "\r\n" +
           body;
}

TEST(BridgeWire, ReaderTakesTheBodyAcrossReads) {
    BridgeRequestReader reader(kToken);
    const std::string all = request("Content-Length: 10\r\n", "0123456789trailing");
    ReadStep step = ReadStep::NeedHeader;
    // Seven-byte slices split the head and the body at arbitrary points, so the reader has to keep
    // its state between feed calls; 18 body bytes arrive but only 10 are declared.
    for (size_t i = 0; i < all.size(); i += 7) step = reader.feed(std::string_view(all).substr(i, 7));
    EXPECT_EQ(step, ReadStep::Complete);
    EXPECT_EQ(reader.body(), "0123456789");  // cut to the declared length
    EXPECT_EQ(reader.head().path, "/desktop_act");
}

TEST(BridgeWire, ReaderWithoutLengthHasAnEmptyBody) {
    BridgeRequestReader reader(kToken);
    // With no Content-Length the declared length is 0, so the reader finishes right after the head
    // and drops the body bytes that came in the same read.
    EXPECT_EQ(reader.feed(request("", "{\"type\":\"move\"}")), ReadStep::Complete);
    EXPECT_EQ(reader.body(), "");
}

TEST(BridgeWire, ReaderStoppedBodyIsTakenAsItCame) {
    BridgeRequestReader reader(kToken);
    // 100 bytes are declared and only 4 arrive, so feed asks for more; end_body() then closes the
    // request early and keeps those 4 bytes as the body instead of failing.
    EXPECT_EQ(reader.feed(request("Content-Length: 100\r\n", "{\"ty")), ReadStep::NeedBody);
    reader.end_body();
    EXPECT_EQ(reader.step(), ReadStep::Complete);
    EXPECT_EQ(reader.body(), "{\"ty");
}

TEST(BridgeWire, ReaderLimits) {
    {
        BridgeRequestReader reader(kToken);
        // 65536 bytes is still an acceptable declared length; one more byte is refused as soon as
        // the head has been read, before any body arrives.
        EXPECT_EQ(reader.feed(request("Content-Length: 65536\r\n")), ReadStep::NeedBody);
    }
    {
        BridgeRequestReader reader(kToken);
        EXPECT_EQ(reader.feed(request("Content-Length: 65537\r\n")), ReadStep::BodyTooLarge);
    }
    {
        // The token is checked before the length.
        BridgeRequestReader reader(kToken);
        // This head has no Authorization line, so Unauthorized is reported ahead of the oversized
        // length.
        EXPECT_EQ(reader.feed("POST / HTTP/1.1\r\nContent-Length: 65537\r\n\r\n"), ReadStep::Unauthorized);
    }
    {
        // Chunks with no line breaks are fed until the reader stops waiting for head bytes; the
        // bounds show the overflow is caught within one chunk past kBridgeHeaderLimit, and a later
        // blank line does not undo the failure.
        BridgeRequestReader reader(kToken);
        ReadStep step = ReadStep::NeedHeader;
        std::string chunk(kBridgeReadChunk, 'h');
        size_t fed = 0;
        while (step == ReadStep::NeedHeader) {
            step = reader.feed(chunk);
            fed += chunk.size();
        }
        EXPECT_EQ(step, ReadStep::HeaderTooLarge);
        EXPECT_GT(fed, kBridgeHeaderLimit);
        EXPECT_LE(fed, kBridgeHeaderLimit + kBridgeReadChunk);
        EXPECT_EQ(reader.feed("\r\n\r\n"), ReadStep::HeaderTooLarge);
    }
    {
        // Exactly at the limit without a blank line: read on; the blank line in the next read is served.
        BridgeRequestReader reader(kToken);
        // start plus the padding is exactly kBridgeHeaderLimit bytes with no blank line yet, so a
        // head that only reaches the limit, without going past it, does not count as an overflow.
        const std::string start = "GET /health HTTP/1.1\r\nAuthorization: Bearer " + kToken + "\r\nX-Pad: ";
        EXPECT_EQ(reader.feed(start + std::string(kBridgeHeaderLimit - start.size(), 'p')),
                  ReadStep::NeedHeader);
        EXPECT_EQ(reader.feed("\r\n\r\n"), ReadStep::Complete);
    }
}

TEST(BridgeWire, AnswerHeadsAndBodies) {
    // The 404 case shows the fixed layout of an answer head: status line with the given reason,
    // JSON content type, the given length, Connection: close, then the blank line.
    EXPECT_EQ(http_json_head(404, "Error", 7),
              "HTTP/1.1 404 Error\r\nContent-Type: application/json\r\nContent-Length: 7\r\nConnection: "
              "close\r\n\r\n");
    EXPECT_EQ(failure_body("Bilinmeyen köprü yolu"), R"({"error":"Bilinmeyen köprü yolu","ok":false})");
    // failure_body escapes quotes, backslashes and newlines and writes "error" before "ok", while
    // the fixed answers write "ok" first, so each expected string pins its exact bytes.
    EXPECT_EQ(failure_body("a\"b\\c\n"), R"({"error":"a\"b\\c\n","ok":false})");
    EXPECT_EQ(unauthorized_answer().body, R"({"ok":false,"error":"yetkisiz"})");
    EXPECT_EQ(body_too_large_answer().body, R"({"ok":false,"error":"gövde çok büyük"})");
    EXPECT_EQ(header_too_large_answer().body, R"({"ok":false,"error":"başlık çok büyük"})");
    EXPECT_EQ(header_too_large_answer().reason, "Headers Too Large");
}

}  // namespace
}  // namespace velkarin::desktop

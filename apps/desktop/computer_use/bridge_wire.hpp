#pragma once
// The bridge's side of HTTP/1.1: exactly the small subset the node speaks to it, read
// incrementally from a connection's bytes. One request per connection, no keep-alive, no chunked
// bodies. Only the method, the path, `authorization` and `content-length` are looked at.
//
// BridgeRequestReader is fed the bytes of each read in turn and says what they amount to so far;
// the connection handler (bridge_server) owns the socket, the read time limits and the answer.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace velkarin::desktop {

inline constexpr size_t kBridgeReadChunk = 2048;      //!< bytes asked for by one read
inline constexpr size_t kBridgeHeaderLimit = 16384;   //!< bytes held without a blank line
inline constexpr uint64_t kBridgeBodyLimit = 65536;   //!< largest declared body (inclusive)
inline constexpr size_t kBridgeInitialBuffer = 4096;  //!< room made for a connection's bytes

//! Header names lower-cased to their trimmed values; a later header replaces an earlier one.
using HeaderMap = std::map<std::string, std::string, std::less<>>;

struct RequestHead {
    std::string method;  //!< empty when the request line has no word
    std::string path;    //!< "/" when the request line has no second word
    HeaderMap headers;
};

//! Offset of the first "\r\n\r\n" in `buffer`, searched from its start, or npos.
size_t find_header_end(std::string_view buffer);

//! The header block (the bytes before the blank line), decoded as UTF-8 with invalid sequences
//! replaced: the request line split at runs of white space, then "name: value" lines split at their
//! first colon (lines without one are skipped).
RequestHead parse_request_head(std::string_view block);

//! True when `authorization` is "Bearer <token>" or "bearer <token>" (other spellings of the prefix
//! are refused), white space around the token ignored. Tokens of equal length are compared in time
//! that does not depend on where they differ.
bool authorize_header(const HeaderMap& headers, std::string_view token);

//! The declared body length: `content-length` as an unsigned decimal ("+" allowed in front); 0 when
//! it is missing or unreadable.
uint64_t declared_body_length(const HeaderMap& headers);

//! What a connection's bytes amount to after the latest read.
enum class ReadStep {
    NeedHeader,      //!< no blank line yet: read again
    HeaderTooLarge,  //!< answer 431
    Unauthorized,    //!< answer 401
    BodyTooLarge,    //!< answer 413 (before any body is read)
    NeedBody,        //!< the body is shorter than declared: read again
    Complete,        //!< head and body are ready to route
};

class BridgeRequestReader {
  public:
    explicit BridgeRequestReader(std::string token);

    //! Takes the bytes of one read. Once a verdict other than NeedHeader/NeedBody has been given,
    //! further bytes are ignored and the same verdict is returned.
    ReadStep feed(std::string_view bytes);
    //! The body stopped arriving (time limit, failure or end of stream): what came is the body.
    void end_body();

    ReadStep step() const { return step_; }
    //! Valid once the header block is complete.
    const RequestHead& head() const { return head_; }
    //! The body, cut to the declared length.
    const std::string& body() const { return body_; }

  private:
    std::string token_;
    std::string buffer_;
    RequestHead head_;
    uint64_t declared_ = 0;
    std::string body_;
    ReadStep step_ = ReadStep::NeedHeader;
};

//! One answer of the bridge.
struct BridgeAnswer {
    unsigned status = 200;
    std::string reason;
    std::string body;  //!< JSON text
};

//! "HTTP/1.1 {status} {reason}\r\nContent-Type: application/json\r\nContent-Length: {n}\r\n
//! Connection: close\r\n\r\n" for a body of `body_size` bytes.
std::string http_json_head(unsigned status, std::string_view reason, size_t body_size);

//! {"error":"<message>","ok":false}, written compactly, the text escaped only as JSON requires.
std::string failure_body(std::string_view message);

//! The general answers given before routing.
BridgeAnswer unauthorized_answer();
BridgeAnswer body_too_large_answer();
BridgeAnswer header_too_large_answer();

}  // namespace velkarin::desktop

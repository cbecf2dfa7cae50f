#pragma once
// UTF-8 text: character counts and cuts (limits count characters as Unicode code points; a cut
// never splits a character), and turning bytes from outside (a child's output, a file) into valid
// UTF-8, whole or as a stream that arrives in chunks.
#include <cstddef>
#include <string>
#include <string_view>

namespace velkarin::common {

//! Number of code points in `text` (every byte that is not a continuation byte starts one).
size_t codePointCount(std::string_view text);

//! The first `maxChars` code points of `text` (all of it when shorter).
std::string_view cutToCodePoints(std::string_view text, size_t maxChars);

//! Byte offset just past the first `maxChars` code points of `text`.
size_t codePointBoundary(std::string_view text, size_t maxChars);

//! Decodes a byte stream that arrives in chunks. A character split across two chunks is held back
//! until its rest arrives; bytes that can never form a character become U+FFFD (one for each
//! longest invalid start, as browsers decode), so the text is always safe to put into JSON.
class Utf8StreamDecoder {
  public:
    //! The text of `bytes` that is complete so far.
    std::string feed(std::string_view bytes);
    //! The same, reusing the storage of `bytes` when they are valid text (the common case).
    std::string feed(std::string bytes);
    //! What is left at the end of the stream (an unfinished character becomes U+FFFD).
    std::string finish();

  private:
    std::string pending_;  //!< the start of a character whose remaining bytes have not arrived
};

//! `bytes` with every invalid sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

}  // namespace velkarin::common

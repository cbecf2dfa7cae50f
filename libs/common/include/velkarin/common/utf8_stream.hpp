#pragma once
// Decoding a byte stream that arrives in chunks (a child's output) into valid UTF-8 text. A
// character split across two chunks is held back until its rest arrives; bytes that can never form
// a character become U+FFFD, so the text is always safe to put into JSON.
#include <string>
#include <string_view>

namespace velkarin::common {

class Utf8StreamDecoder {
  public:
    //! The text of `bytes` that is complete so far.
    std::string feed(std::string_view bytes);
    //! What is left at the end of the stream (an unfinished character becomes U+FFFD).
    std::string finish();

  private:
    std::string pending_;  //!< the start of a character whose remaining bytes have not arrived
};

//! `bytes` with every invalid sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view bytes);

}  // namespace velkarin::common

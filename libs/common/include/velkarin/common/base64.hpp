#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/"), padding optional when decoding.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkarin::common {

//! `bytes` as padded base64 text.
std::string base64Encode(std::string_view bytes);

//! Number of bytes `text` decodes to, from its length and padding alone; nullopt when no base64
//! text can have that shape (a length of 4n+1, or padding in the wrong place).
std::optional<size_t> base64DecodedSize(std::string_view text);

//! Decodes `text` into `out`, which must hold exactly `base64DecodedSize(text)` bytes: large
//! attachments are decoded straight into the buffer they are written from. False, with `out` in an
//! unspecified state, when `text` holds a character outside the alphabet.
[[nodiscard]] bool base64DecodeInto(std::string_view text, char* out, size_t outSize);

}  // namespace velkarin::common

#pragma once
// Content hashes of mirror entries, lower-case hexadecimal SHA-256. A note's hash is taken over its
// text decoded as UTF-8 (invalid sequences becoming U+FFFD, as browsers decode) and encoded again,
// with every CR LF turned into LF, so that a change of line ends alone does not count as a change;
// an attachment's over its bytes.
#include <string>
#include <string_view>

namespace velkarin::node_core {

//! The note hash of a file's bytes (taken by value: valid text without CR is hashed in place).
std::string noteSha(std::string bytes);
//! The hash of an attachment's bytes.
std::string bytesSha(std::string_view bytes);

}  // namespace velkarin::node_core

#pragma once
// SHA-256 digests as lower-case hexadecimal text (OpenSSL underneath, which uses the processor's
// SHA instructions where present).
#include <string>
#include <string_view>

namespace velkarin::common {

//! Digest of `data`: 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace velkarin::common

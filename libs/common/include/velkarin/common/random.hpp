#pragma once
// Random identifiers from the system's cryptographic generator (OpenSSL).
#include <string>

namespace velkarin::common {

//! `bytes` random bytes as lowercase hexadecimal (2 × bytes digits).
std::string randomHex(size_t bytes);
//! A random version-4 UUID in its 36-character lowercase form.
std::string randomUuid();

}  // namespace velkarin::common

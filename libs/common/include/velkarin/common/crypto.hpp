#pragma once
// Cryptographic primitives of the node (OpenSSL 3 EVP): random bytes, scrypt and AES-256-GCM. Byte strings
// travel in std::string.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::common {

//! `n` bytes from the system's cryptographic generator.
std::string randomBytes(size_t n);

//! The bytes of standard base64 text (see base64.hpp), or nothing when it is not base64.
std::optional<std::string> decodeBase64(std::string_view text);

struct ScryptParams {
    uint64_t n = 32768;                //!< cost (a power of two)
    uint64_t r = 8;                    //!< block size
    uint64_t p = 1;                    //!< parallelism
    uint64_t maxMemory = 64ull << 20;  //!< bytes scrypt may use
};

//! A `length`-byte key derived from `passphrase` and `salt`. CPU- and memory-heavy (about 100 ms
//! and 32 MiB with the defaults): run it on the worker pool.
[[nodiscard]] Result<std::string> scryptKey(std::string_view passphrase, std::string_view salt, size_t length,
                                            const ScryptParams& params = {});

inline constexpr size_t kGcmTagBytes = 16;

struct GcmSealed {
    std::string ciphertext;
    std::string tag;  //!< kGcmTagBytes
};

//! AES-256-GCM of `plaintext` under a 32-byte `key` and `iv` (12 bytes), without extra data.
[[nodiscard]] Result<GcmSealed> aesGcmSeal(std::string_view key, std::string_view iv,
                                           std::string_view plaintext);
//! The plaintext, or nothing when the key, iv, ciphertext or tag do not authenticate.
std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view iv, std::string_view ciphertext,
                                      std::string_view tag);

}  // namespace velkarin::common

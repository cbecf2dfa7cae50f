#include "secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "velkarin/common/random.hpp"

namespace velkarin::devpanel {

std::string randomPairingCode(size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // 252 is the largest multiple of 36 below 256: rejecting bytes from it up keeps every
    // character equally likely.
    constexpr unsigned kLimit = 252;
    std::string code;
    while (code.size() < length) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("random generator failed");
        if (byte < kLimit) code += kAlphabet[byte % kAlphabet.size()];
    }
    return code;
}

std::string randomDeviceToken() {
    return common::randomHex(32);
}

std::string randomControlToken() {
    return common::randomHex(32);
}

std::string randomDeviceId() {
    return "dev_" + common::randomHex(6);
}

std::string tokenDigest(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velkarin::devpanel

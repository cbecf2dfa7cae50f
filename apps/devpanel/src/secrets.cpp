/*
 * Makes the devpanel's random secrets and compares them: pairing codes drawn byte by byte from
 * OpenSSL, tokens and identifiers from random hex, and device tokens reduced to SHA-256 digests.
 */
#include "secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "velkarin/common/random.hpp"
#include "velkarin/common/sha256.hpp"

namespace velkarin::devpanel {

std::string randomPairingCode(size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // 252 is the largest multiple of 36 below 256: rejecting bytes from it up keeps every
    // character equally likely.
    constexpr unsigned kLimit = 252;
    std::string code;
    while (code.size() < length) {
        unsigned char byte = 0;
        // A generator failure throws instead of returning a shorter or weaker code.
        if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("random generator failed");
        // Bytes 252 to 255 are thrown away and another byte is drawn; for example byte 250 gives
        // 250 % 36 = 34, the digit 8.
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
    return common::sha256Hex(token);
}

bool sameSecret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace velkarin::devpanel

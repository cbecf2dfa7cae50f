/*
 * Wraps OpenSSL for random bytes, scrypt key derivation and AES-256-GCM sealing and opening, and
 * decodes base64 into a string sized before decoding. Seal and open each build a fresh cipher
 * context held by a unique_ptr, so it is freed on every return path. Seal and scrypt report
 * failure through a Result with a message, while open and decode report any failure as an empty
 * optional.
 */
#include "velkarin/common/crypto.hpp"

#include "velkarin/common/base64.hpp"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace velkarin::common {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The OpenSSL calls take unsigned byte pointers; these view a string's own characters that way,
// without copying.
const unsigned char* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytesOf(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    // A count of zero skips the generator and returns an empty string; RAND_bytes returns 1 only
    // on success.
    if (n && RAND_bytes(bytesOf(out), static_cast<int>(n)) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // The decoded size is worked out first so the output is allocated once; a text whose size
    // cannot be worked out is refused before decoding.
    const auto size = base64DecodedSize(text);
    if (!size) return std::nullopt;
    std::string out(*size, '\0');
    if (!base64DecodeInto(text, out.data(), out.size())) return std::nullopt;
    return out;
}

Result<std::string> scryptKey(std::string_view passphrase, std::string_view salt, size_t length,
                              const ScryptParams& params) {
    std::string key(length, '\0');
    if (EVP_PBE_scrypt(passphrase.data(), passphrase.size(), bytesOf(salt), salt.size(), params.n, params.r,
                       params.p, params.maxMemory, bytesOf(key), key.size()) != 1)
        return fail("scrypt failed");
    return key;
}

Result<GcmSealed> aesGcmSeal(std::string_view key, std::string_view iv, std::string_view plaintext) {
    if (key.size() != 32) return fail("AES-256-GCM needs a 32-byte key");
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    GcmSealed out;
    out.ciphertext.resize(plaintext.size());
    out.tag.resize(kGcmTagBytes);
    // GCM is a stream mode, so the ciphertext is exactly as long as the plaintext. The IV length
    // is set before the key and IV are given.
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), bytesOf(out.ciphertext), &len, bytesOf(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytesOf(out.ciphertext) + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagBytes, out.tag.data()) != 1)
        return fail("AES-256-GCM encryption failed");
    return out;
}

std::optional<std::string> aesGcmOpen(std::string_view key, std::string_view iv, std::string_view ciphertext,
                                      std::string_view tag) {
    if (key.size() != 32 || tag.size() != kGcmTagBytes || iv.empty()) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string plain(ciphertext.size(), '\0');
    // EVP_CIPHER_CTX_ctrl takes a writable pointer, so the tag is copied into a string of its own.
    std::string tagCopy(tag);
    int len = 0;
    // The expected tag is set before DecryptFinal, which is where GCM checks it; a mismatch makes
    // Final fail, so tampered or wrongly keyed input yields nullopt.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(iv)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytesOf(plain), &len, bytesOf(ciphertext),
                          static_cast<int>(ciphertext.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagBytes, tagCopy.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytesOf(plain) + len, &len) != 1)
        return std::nullopt;
    return plain;
}

}  // namespace velkarin::common

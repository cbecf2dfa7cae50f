/*
 * Seals the keys into a passphrase-protected backup blob and opens such a blob again. Sealing
 * reduces each object entry to a fixed set of members and derives an AES key with scrypt from the
 * passphrase and a fresh salt. It then encrypts the JSON array with AES-GCM and stores salt, IV,
 * tag and ciphertext as base64 members of a JSON object, which is itself base64-encoded. Opening
 * reverses these steps: a blob that cannot be decoded or parsed is reported as corrupt, and any
 * failure from key derivation onward is reported as a wrong passphrase.
 */
#include "key_backup.hpp"

#include "key_texts.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/crypto.hpp"

namespace velkarin::node_core::keys {

namespace {

// A 16-byte salt per backup, a 12-byte IV (the usual AES-GCM nonce size) and a 32-byte derived
// key, which makes the cipher AES-256.
constexpr size_t kSaltBytes = 16, kIvBytes = 12, kKeyBytes = 32;

// Copies only the listed members that are present, so a stored `check` or any other member never
// enters the backup; a key without `label` simply yields an object without it.
json::object reduced(const json::object& key) {
    json::object out;
    for (auto name : {"id", "provider", "label", "fields", "createdAt"})
        if (const auto* v = key.if_contains(name)) out[name] = *v;
    return out;
}

}  // namespace

common::Result<std::string> sealBackup(const json::array& keys, const std::string& passphrase) {
    json::array plain;
    for (const auto& k : keys)
        if (k.is_object()) plain.push_back(reduced(k.get_object()));
    // Salt and IV are drawn anew on every call, so sealing the same keys twice gives different
    // blobs.
    const std::string salt = common::randomBytes(kSaltBytes), iv = common::randomBytes(kIvBytes);
    auto key = common::scryptKey(passphrase, salt, kKeyBytes);
    if (!key) return common::fail(key.message());
    auto sealed = common::aesGcmSeal(*key, iv, common::stringifyJson(plain));
    if (!sealed) return common::fail(sealed.message());
    // Each binary part is base64 so the object stays JSON text; the whole object is then
    // base64-encoded once more into a single string.
    const json::object blob{{"v", 1},
                            {"kdf", "scrypt"},
                            {"salt", common::base64Encode(salt)},
                            {"iv", common::base64Encode(iv)},
                            {"tag", common::base64Encode(sealed->tag)},
                            {"data", common::base64Encode(sealed->ciphertext)}};
    return common::base64Encode(common::stringifyJson(blob));
}

common::Result<json::array> openBackup(const std::string& blob, const std::string& passphrase) {
    const auto corrupt = [] { return common::fail(std::string(texts::kBackupCorrupt)); };
    auto text = common::decodeBase64(blob);
    if (!text) return corrupt();
    auto parsed = common::parseJson(*text);
    if (!parsed || !parsed->is_object()) return corrupt();
    const auto& o = parsed->get_object();
    // A member that is absent or not a string is decoded as an empty string rather than failing at
    // this point.
    auto part = [&](std::string_view name) {
        return common::decodeBase64(common::stringMember(o, name).value_or(""));
    };
    const auto salt = part("salt"), iv = part("iv"), tag = part("tag"), data = part("data");
    // Only the IV must be non-empty here; empty salt, tag or data go on to the cryptographic steps
    // below.
    if (!salt || !iv || !tag || !data || iv->empty()) return corrupt();

    // From here every failure gets the same text, so a wrong passphrase and altered content look
    // alike to the caller.
    const auto wrong = [] { return common::fail(std::string(texts::kBackupWrong)); };
    auto key = common::scryptKey(passphrase, *salt, kKeyBytes);
    if (!key) return wrong();
    auto plain = common::aesGcmOpen(*key, *iv, *data, *tag);
    if (!plain) return wrong();
    auto keys = common::parseJson(*plain);
    // Decrypted content that is not a JSON array is reported the same way; its entries are not
    // checked here.
    if (!keys || !keys->is_array()) return wrong();
    return keys->get_array();
}

}  // namespace velkarin::node_core::keys

/*
 * Holds the user-facing Turkish messages of the key calls, the key store and the seal key, as
 * constants and small builders, so that failures from the store, the seal key and the service read
 * alike.
 */
#pragma once
// Texts of the key store, as the panel shows them.
#include <filesystem>
#include <string>
#include <string_view>

namespace velkarin::node_core::keys::texts {

inline constexpr std::string_view kTooManyKeys = "en çok 50 anahtar";
inline constexpr std::string_view kKeyNotFound = "anahtar bulunamadı";
inline constexpr std::string_view kBackupCorrupt = "yedek bozuk";
inline constexpr std::string_view kBackupWrong = "parola yanlış ya da yedek bozuk";

inline constexpr std::string_view kPausedKeys = "Masaüstü uygulamasında Duraklat açık.";
inline constexpr std::string_view kInvalidKeys = "geçersiz anahtar çağrısı: ";
inline constexpr std::string_view kKeysUnfinished = "anahtar çağrısı tamamlanmadı";
// Gives the activity label of one key call: the operation name after a fixed prefix.
inline std::string keysActivity(std::string_view op) {
    return "anahtarlar · " + std::string(op);
}

// Both store builders put the file path before the reason, so the panel shows which file failed
// and why.
inline std::string storeUnreadable(const std::filesystem::path& file, std::string_view reason) {
    return "API anahtar dosyası okunamadı (" + file.string() + "): " + std::string(reason);
}
inline std::string storeCorrupt(const std::filesystem::path& file, std::string_view reason) {
    return "API anahtar dosyası bozuk (" + file.string() + "): " + std::string(reason);
}
inline std::string sealKeyMissing(std::string_view place) {
    return "API anahtar dosyası mühürlü ama mühür anahtarı bulunamadı: " + std::string(place);
}
// One message covers both a wrong seal key and a damaged file, since a failed authenticated
// decryption cannot tell them apart.
inline std::string sealKeyMismatch(std::string_view place) {
    return "API anahtar dosyası açılamadı: mühür anahtarı uyuşmuyor ya da dosya bozuk (" +
           std::string(place) + ")";
}
inline std::string sealKeyUnusable(std::string_view place, std::string_view reason) {
    return "mühür anahtarına ulaşılamadı (" + std::string(place) + "): " + std::string(reason);
}

}  // namespace velkarin::node_core::keys::texts

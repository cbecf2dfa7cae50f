/*
 * Holds the fixed texts the device action executor returns as errors and result notes, and small
 * builders that set a path, a reason, an action name or a byte count into a message. The constants
 * are string_view values with static storage, and each builder returns a newly built std::string,
 * so a caller may keep it after its arguments are gone.
 */
#pragma once
// Texts the device action executor answers with (errors sent to the panel, notes in results).
#include <string>
#include <string_view>

namespace velkarin::node_core::action_texts {

// readFile returns this note, with no content, when a NUL byte appears in the prefix it read.
inline constexpr std::string_view kBinaryNote = "ikili dosya; içerik gösterilmedi";

// kindOf picks one of these three: a folder for DT_DIR, a file for DT_REG, and the third for
// anything else, including DT_UNKNOWN.
inline constexpr std::string_view kKindFolder = "klasör";
inline constexpr std::string_view kKindFile = "dosya";
inline constexpr std::string_view kKindOther = "diğer";

inline constexpr std::string_view kNoOpenUrl = "adres açma bu düğümde yok";
inline constexpr std::string_view kNoScreenshot = "ekran görüntüsü bu düğümde yok";
inline constexpr std::string_view kNoBrowser = "gömülü tarayıcı bu sürümde yok";
inline constexpr std::string_view kNoDesktop = "masaüstü kontrol sürücüsü bu düğümde yok";

inline constexpr std::string_view kCommandCancelled = "komut iptal edildi";

inline std::string notAFile(std::string_view path) {
    return std::string(path) + " bir dosya değil";
}
inline std::string alreadyExists(std::string_view path) {
    return std::string(path) + " zaten var; üstüne yazmak için overwrite: true ver";
}
inline std::string commandNotStarted(std::string_view message) {
    return "komut başlatılamadı: " + std::string(message);
}
// The leading newline puts the note on its own line after the kept output; with a cap of 10 and 25
// bytes taken, a cut at 10 gives 15.
inline std::string outputCutNote(size_t bytesCut) {
    return "\n… (" + std::to_string(bytesCut) + " bayt kırpıldı)";
}
inline std::string secretFile(std::string_view path) {
    return std::string(path) + " düğümün kendi gizli dosyası; okunamaz";
}
inline std::string secretFolder(std::string_view path) {
    return std::string(path) + " düğümün kendi gizli dosyalarını tutuyor; listelenemez";
}
inline std::string unknownAction(std::string_view action) {
    return "bilinmeyen cihaz eylemi: " + std::string(action);
}

// Used when lstat fails with anything but ENOENT on a protected path, so it is not known whether a
// configuration already exists.
inline std::string configUnverifiable(std::string_view path) {
    return "mevcut yapılandırma doğrulanamadı (" + std::string(path) + "): yazma engellendi";
}
// reason is what protectedLinterConfigReason gave for the path that already exists.
inline std::string existingConfig(std::string_view reason, std::string_view path) {
    return "mevcut " + std::string(reason) + " üzerine yazılamaz: " + std::string(path) +
           " (ilk kez oluşturma dışında korunur)";
}
inline std::string unresolvableLink(std::string_view path) {
    return "kırık veya çözülemeyen sembolik bağ üzerine yazılamaz: " + std::string(path);
}
// reason belongs to the link's resolved target, while path is the link as it was given.
inline std::string linkToConfig(std::string_view reason, std::string_view path) {
    return "sembolik bağ mevcut " + std::string(reason) +
           " dosyasını hedeflediği için yazılamaz: " + std::string(path);
}

}  // namespace velkarin::node_core::action_texts

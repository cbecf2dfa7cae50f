/*
 * Fixed user-facing texts for bot package validation, bot runs and run admission: plain string
 * constants, plus small builders that splice a number or a name into a fixed message. Constants
 * that end in ": " have a detail appended after them.
 */
#pragma once
// Texts of bot packages, bot runs and their admission.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

// Package validation.
inline constexpr std::string_view kPackageNotMap = "paket bir dosya haritası olmalı (yol → metin)";
// The count is printed as given; for example, tooManyFiles(100) gives "en çok 100 dosya".
inline std::string tooManyFiles(size_t max) {
    return "en çok " + std::to_string(max) + " dosya";
}
inline constexpr std::string_view kUnsafePath = "güvensiz yol: ";
inline constexpr std::string_view kNotText = "metin değil: ";
inline constexpr std::string_view kCaseTwin = "aynı ad iki kez (harf farkı): ";
// Both sizes must already be in KiB because nothing is converted here; for example,
// packageTooLarge(300, 256) gives "paket çok büyük: 300 KB (en çok 256 KB)".
inline std::string packageTooLarge(size_t kib, size_t maxKib) {
    return "paket çok büyük: " + std::to_string(kib) + " KB (en çok " + std::to_string(maxKib) + " KB)";
}
inline constexpr std::string_view kNoEntry = "bot.ts ya da bot.js gerekli";
inline constexpr std::string_view kTwoEntries = "bot.ts ve bot.js birlikte olamaz";
inline constexpr std::string_view kNoManifest = "bot.json gerekli";
inline constexpr std::string_view kManifestNotJson = "bot.json geçerli JSON değil";

// A run.
inline constexpr std::string_view kPackageInvalid = "paket geçersiz: ";
inline constexpr std::string_view kBlocked = "engellendi: ";
inline constexpr std::string_view kOverlongLine = "bot süreci sınırı aşan bir satır yazdı; durduruldu";
// The seconds are printed with std::to_string, so 90 appears as "90 sn" and is not turned into
// minutes.
inline std::string botTimedOut(int64_t seconds) {
    return "süre doldu (" + std::to_string(seconds) + " sn); süreç ağacı öldürüldü";
}
inline constexpr std::string_view kNoOutput = "bot çıktı vermeden bitti";
inline constexpr std::string_view kStartFailed = "bot başlatılamadı: ";
// The cap is quoted in KiB exactly as passed.
inline std::string logCapReached(size_t kib) {
    return "[düğüm] kayıt sınırı (" + std::to_string(kib) + " KB) aşıldı; sonrası atlandı";
}
inline constexpr std::string_view kResultRejected = "çıktı reddedildi: ";
// Both views are copied into std::string before concatenation, so the result does not depend on
// the callers' buffers outliving the call.
inline std::string invalidEventSkipped(std::string_view type, std::string_view problem) {
    return "[düğüm] geçersiz olay atlandı (" + std::string(type) + "): " + std::string(problem);
}
// The name is quoted inside parentheses as given.
inline std::string artifactSizeMismatch(std::string_view name) {
    return "dosya atlandı (" + std::string(name) + "): boyut tutmuyor";
}
// The limit is printed in MB as passed; for example, artifactsOverRun("a.png", 50) says that 50 MB
// per run was exceeded.
inline std::string artifactsOverRun(std::string_view name, size_t mib) {
    return "dosya atlandı (" + std::string(name) + "): çalışma başına " + std::to_string(mib) + " MB aşıldı";
}
inline constexpr std::string_view kSecondResult = "[düğüm] ikinci çıktı atlandı";
// The limit is given in KiB of JSON text.
inline std::string resultTooLarge(size_t kib) {
    return "çıktı çok büyük (en çok " + std::to_string(kib) + " KB JSON)";
}
inline constexpr std::string_view kNoRuntime = "bot çalışma ortamı (Node.js) ayarlanmamış";
inline constexpr std::string_view kNoLauncher = "bot tarayıcısı başlatılamıyor (başlatıcı yok)";

// Admission by the connection client.
inline constexpr std::string_view kInvalidBotRun = "geçersiz bot çalışması: ";
inline constexpr std::string_view kPausedBot =
    "Düğümde Duraklat açık; kullanıcı devam ettirene kadar bot çalışmaz.";
inline constexpr std::string_view kReadOnlyBot = "Bu cihaz yalnız okumaya açık; yan etkili bot çalışmaz.";
inline constexpr std::string_view kBotRunning = "bu kimlikle bir bot çalışması zaten sürüyor";
inline constexpr std::string_view kBotBusy = "düğüm meşgul (aynı anda en çok iki bot)";
// The parts are joined with " · "; for example, botActivity("x", "b1") gives "bot · x · b1".
inline std::string botActivity(std::string_view name, std::string_view botId) {
    return "bot · " + std::string(name) + " · " + std::string(botId);
}

}  // namespace velkarin::node_core::texts

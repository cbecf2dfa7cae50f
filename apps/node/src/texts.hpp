#pragma once
// Every text the command line prints, in one place.
#include <string>
#include <string_view>

namespace velkarin::node::texts {

inline constexpr std::string_view kUsage =
    "Kullanım:\n"
    "  velkarin-node pair --url <panel adresi> --code <eşleşme kodu> [--name <ad>]\n"
    "  velkarin-node run [--work-root <klasör>] [--max-turns <n>] [--cards-dir <klasör>] [--allow-terminal]\n"
    "  velkarin-node status\n";

inline constexpr std::string_view kPaired = "eşlendi";
inline constexpr std::string_view kPairFailed = "eşleşme başarısız";

inline constexpr std::string_view kNotPairedRun =
    "Eşli değil. Önce: velkarin-node pair --url <panel> --code <kod>";
inline constexpr std::string_view kMaxTurnsRange = "--max-turns 1..16 arasında bir tam sayı olmalı";

inline constexpr std::string_view kStarting = "düğüm açılıyor";
inline constexpr std::string_view kStopping = "kapanıyor";
inline constexpr std::string_view kClisScanned = "CLI tarandı";
inline constexpr std::string_view kRevoked =
    "Eşleşme iptal edilmiş ya da anahtar geçersiz; yeniden eşle: velkarin-node pair --url … --code …";
inline std::string onlineLine(std::string_view levelLabel, bool hardFloor) {
    return "bağlı · " + std::string(levelLabel) + (hardFloor ? "" : " · sert sınır kapalı");
}

inline std::string bridgeStartFailed(std::string_view reason) {
    return "eklenti köprüsü başlatılamadı: " + std::string(reason);
}

inline constexpr std::string_view kStatusConfig = "Ayar dosyası: ";
inline constexpr std::string_view kStatusNotPaired = "Eşli değil (velkarin-node pair --url … --code …)";
inline std::string statusPaired(std::string_view panelUrl, std::string_view deviceId) {
    return "Eşli: " + std::string(panelUrl) + " · cihaz " + std::string(deviceId);
}
inline constexpr std::string_view kStatusWorkRoot = "Çalışma kökü: ";
inline constexpr std::string_view kStatusMaxTurns = "Eşzamanlı tur: ";
inline constexpr std::string_view kTerminalAllowed = "Terminal: izinli (panelden kabuk açılabilir)";
inline constexpr std::string_view kTerminalClosed =
    "Terminal: kapalı (run --allow-terminal ya da ayar dosyasında allowTerminal: true)";
inline constexpr std::string_view kStatusClis = "CLI'ler: ";
inline constexpr std::string_view kNoClis = "hiçbiri bulunamadı (agy, claude, codex PATH’te değil)";
inline constexpr std::string_view kCliNotSignedIn = " (giriş yok)";
inline constexpr std::string_view kStatusBots = "Botlar: ";
inline constexpr std::string_view kChromiumMissing =
    "Chromium kurulu değil (bot çalışmaz; kurulum: deploy/node/install.sh)";
inline std::string chromiumReady(bool expectedRevision, std::string_view path) {
    return std::string("Chromium ") + (expectedRevision ? "hazır" : "hazır (farklı revizyon)") + " · " +
           std::string(path);
}
inline constexpr std::string_view kStatusBotPolicy = "Bot tarayıcı ilkesi: ";
inline constexpr std::string_view kNoBotPolicy = "yok (deploy/node/install.sh yazar)";
inline std::string botPolicyActive(std::string_view files) {
    return "etkin (" + std::string(files) + ")";
}

}  // namespace velkarin::node::texts

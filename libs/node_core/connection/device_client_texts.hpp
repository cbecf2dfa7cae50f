#pragma once
// Texts the connection client sends to the panel or reports as activity.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

inline constexpr std::string_view kNoRunner = "bu düğüm tur almıyor";
inline constexpr std::string_view kInvalidTurn = "geçersiz tur: ";
inline constexpr std::string_view kPausedTurn =
    "Düğümde Duraklat açık; kullanıcı devam ettirene kadar tur koşulmaz.";
inline constexpr std::string_view kTurnRunning = "bu kimlikle bir tur zaten sürüyor";
inline constexpr std::string_view kBusy = "düğüm meşgul";

inline constexpr std::string_view kNoBots = "bu düğüm bot çalıştırmıyor";

inline constexpr std::string_view kPausedMirror =
    "Masaüstü uygulamasında Duraklat açık; ayna eşitlemesi bekliyor.";
inline constexpr std::string_view kInvalidMirror = "geçersiz ayna çağrısı: ";

inline constexpr std::string_view kNoKeyStore = "Bu düğüm API anahtarı tutmuyor (sürümü eski).";
inline constexpr std::string_view kNoVerify = "Bu düğüm tur almıyor; doğrulama koşmaz.";
inline constexpr std::string_view kPausedVerify = "Düğümde Duraklat açık; doğrulama koşulmadı.";
inline constexpr std::string_view kReadOnlyVerify =
    "Bu cihaz yalnız okumaya açık; doğrulama komutu koşmaz (Ayarlar → Cihazlar).";
inline constexpr std::string_view kInvalidVerify = "geçersiz doğrulama: ";
inline constexpr std::string_view kNoVerifier = "bu düğüm doğrulama tarifi koşmuyor (sürüm eski)";

inline constexpr std::string_view kInvalidCall = "geçersiz çağrı: ";
inline constexpr std::string_view kNoDeviceActions = "bu düğüm cihaz eylemi yürütmüyor";

inline constexpr std::string_view kNoTerminal = "bu düğüm terminal açmıyor";
inline constexpr std::string_view kNoTerminalOpen = "bu düğüm terminal açmıyor (sürüm eski)";
inline constexpr std::string_view kTerminalNodeClosed = "düğüm kapandı";
inline constexpr std::string_view kTerminalConnectionLost = "core bağlantısı koptu";

inline constexpr std::string_view kCloseReason = "kullanıcı kapattı";

inline std::string turnActivity(std::string_view agentId, std::string_view cli) {
    return "tur · " + std::string(agentId) + " · " + std::string(cli);
}
inline std::string mirrorActivity(std::string_view op) {
    return "ayna · " + std::string(op);
}
inline std::string refusedActivity(std::string_view action, std::string_view refusal) {
    return "reddedildi · " + std::string(action) + " · " + std::string(refusal);
}
inline std::string doneActivity(std::string_view action) {
    return "yürütüldü · " + std::string(action);
}
inline std::string failedActivity(std::string_view action, std::string_view message) {
    return "hata · " + std::string(action) + " · " + std::string(message);
}

}  // namespace velkarin::node_core::texts

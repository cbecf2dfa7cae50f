#pragma once
// Status texts of the node supervision, shown to the user as they stand.
#include <string_view>

namespace velkarin::desktop::texts {

inline constexpr std::string_view kOffline = "offline";
inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kProgramMissing = "Düğüm dosyası bulunamadı; uygulamayı yeniden kur.";
inline constexpr std::string_view kNodeConfigUnwritable = "Düğüm ayarı yazılamadı.";
inline constexpr std::string_view kPairingRefused =
    "Eşleşme reddedildi; tekrar denenecek. Sürerse tepsiden \"Bilgisayarı yeniden bağla\".";
inline constexpr std::string_view kNodeExitedBefore = "Düğüm kapandı (çıkış ";
inline constexpr std::string_view kNodeExitedAfter = "); yeniden başlatılıyor.";

}  // namespace velkarin::desktop::texts

/*
 * Fixed user-facing messages for the account commands. Texts ending in ": " or a space get a
 * detail appended by the caller: the transport message, the panel's body, the parse error, or the
 * status code and reason.
 */
#pragma once
// Messages of pairing, sign-in and the update check, shown to the user as they stand.
#include <string_view>

namespace velkarin::desktop::texts {

inline constexpr std::string_view kPairBadAddress = "Geçerli bir http:// veya https:// adresi giriniz";
inline constexpr std::string_view kPairUnreachable = "Sunucuya bağlanılamadı: ";
inline constexpr std::string_view kPairFailed = "Eşleşme başarısız: ";
inline constexpr std::string_view kPairUnknownError = "Bilinmeyen hata";
inline constexpr std::string_view kPairUnreadable = "Sunucu yanıtı anlaşılamadı: ";
inline constexpr std::string_view kPairNoToken = "Sunucu token döndürmedi";
inline constexpr std::string_view kLoginLinkRefused = "Giriş bağlantısı eşleşen panel adresine ait değil";
inline constexpr std::string_view kNoWindow = "Pencere bulunamadı";
inline constexpr std::string_view kUpdateUnreachable = "Güncelleme denetlenemedi: ";
// Followed by the status code and its reason text in check_update.
inline constexpr std::string_view kUpdateHttp = "Güncelleme sunucusu HTTP ";
inline constexpr std::string_view kUpdateUnreadable = "Sürüm yanıtı ayrıştırılamadı: ";

}  // namespace velkarin::desktop::texts

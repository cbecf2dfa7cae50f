#pragma once
// Texts of key checks, as the panel shows them.
#include <string_view>

namespace velkarin::ai_keys::texts {

inline constexpr std::string_view kApiKeyNeeded = "API key gerekli";
inline constexpr std::string_view kApiOrAdminNeeded = "API key veya Admin key gerekli";
inline constexpr std::string_view kApiOrManagementNeeded = "API key veya Management key gerekli";
inline constexpr std::string_view kTeamIdNeeded = "Bakiye için Team ID gerekli (ya da API key de gir)";
inline constexpr std::string_view kTeamBlocked = "Takım engellenmiş (kredi bitmiş olabilir)";
inline constexpr std::string_view kKeyDisabled = "API key devre dışı";
inline constexpr std::string_view kKeyBlocked = "API key engellenmiş";
inline constexpr std::string_view kLowBalanceDeepSeek = "Bakiye yetersiz, API çağrıları reddedilecek";
inline constexpr std::string_view kKeyLimitReached = "Key harcama limiti doldu";
inline constexpr std::string_view kCreditsGone = "Kredi bitti";
inline constexpr std::string_view kMoonshotEmpty = "Bakiye bitti, inference çağrıları engellenir";
inline constexpr std::string_view kAddressNeeded = "Adres gerekli";
inline constexpr std::string_view kAddressScheme = "Adres http(s):// ile başlamalı";
inline constexpr std::string_view kQuotaFull = "Kota doldu: ";
inline constexpr std::string_view kUnreachable = "Bağlanılamadı: ";
inline constexpr std::string_view kUnknownProvider = "Bilinmeyen provider: ";
inline constexpr std::string_view kApiKeyLabel = "API key";
inline constexpr std::string_view kAdminKeyLabel = "Admin key";
inline constexpr std::string_view kManagementKeyLabel = "Management key";
//! Added to a spend read from the first kMaxCostPages pages only.
inline constexpr std::string_view kCostPagesCut =
    "Harcama ilk {pages} sayfadan hesaplandı (sağlayıcı daha fazla sayfa sundu).";

}  // namespace velkarin::ai_keys::texts

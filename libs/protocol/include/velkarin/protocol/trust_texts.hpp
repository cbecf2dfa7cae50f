#pragma once
// Texts of the trust gate, the browser hard floor and the refusal sanitizer, as the user and the
// panel read them. The table rows carry their own reasons (trust_tables.cpp).
#include <string_view>

namespace velkarin::protocol::trust_text {

// Gate refusals, in the order the gate checks them.
inline constexpr std::string_view kPaused =
    "Masaüstü uygulamasında Duraklat açık; kullanıcı devam ettirene kadar hiçbir eylem yapılmaz.";
inline constexpr std::string_view kReadOnly = "Bu cihaz yalnız okumaya açık.";
inline constexpr std::string_view kApprovalGate = "Onay kapısı: kullanıcı onayı olmadan yazma yapılmaz.";
inline constexpr std::string_view kPermanentBanOpen = "Kalıcı yasak (";
inline constexpr std::string_view kHardFloorOpen = "Sert sınır (";
inline constexpr std::string_view kNeedsApprovalClose = "): kullanıcı onayı gerekli.";
//! Reason of a permanent ban that carries none.
inline constexpr std::string_view kPermanentDefaultReason = "onay sistemi";
//! Reason of a floor action that carries none.
inline constexpr std::string_view kFloorDefaultReason = "riskli";

// Classification reasons.
inline constexpr std::string_view kApprovalSystemPrefix = "onay sistemi: ";
inline constexpr std::string_view kSystemShortcut = "sistem kısayolu";
inline constexpr std::string_view kSecretField = "şifre / kart alanı";
inline constexpr std::string_view kPayOrSendButton = "ödeme / gönderme / silme düğmesi";

//! The failure of a browser step that only the user may take.
inline constexpr std::string_view kBrowserFloor =
    "Sert sınır: şifre/kart alanı ya da ödeme/gönderme düğmesi. Bu adımı kullanıcı kendisi yapmalı.";

//! Stands in for a restricted flag or variable in a refusal that agents read.
inline constexpr std::string_view kRestrictedFlag = "[kısıtlı-bayrak]";

}  // namespace velkarin::protocol::trust_text

/*
 * Fixed panel messages for quota reports; every entry is a compile-time view into static text, so
 * it can be returned or stored without copying.
 */
#pragma once
// Texts of quota reports, as the panel shows them.
#include <string_view>

namespace velkarin::node_core::quota::texts {

inline constexpr std::string_view kClaudeNoToken =
    "Claude Code giriş dosyası bulunamadı (macOS Keychain desteklenmiyor).";
inline constexpr std::string_view kClaudeExpired =
    "Claude girişi süresi dolmuş; claude bir kez açılınca yenilenir.";
inline constexpr std::string_view kCodexNoFile = "Codex giriş dosyası bulunamadı (codex login).";
inline constexpr std::string_view kCodexApiKey =
    "Codex API anahtarıyla girili; plan sınırı yok (ChatGPT ile giriş yapınca görünür).";
// Unlike the others, this entry ends with a colon and a space, so it reads as a prefix for further
// text rather than as a whole message.
inline constexpr std::string_view kUnreachable = "kullanım ucu erişilemedi: ";
inline constexpr std::string_view kRejected = "Sağlayıcı girişi reddetti; CLI bir kez açılınca yenilenir.";
inline constexpr std::string_view kBusy = "Kullanım ucu şu an yoğun.";
inline constexpr std::string_view kNoWindows = "Sağlayıcı bu hesap için kota penceresi döndürmedi.";

}  // namespace velkarin::node_core::quota::texts

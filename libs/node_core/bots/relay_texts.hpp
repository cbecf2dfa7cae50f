#pragma once
// Texts of the bot browser's protocol relay: the reasons a bot's protocol call is refused, the
// refusal's reply, the trip on a navigation to a local or internal page, and its close reasons.
#include <string>
#include <string_view>

namespace velkarin::node_core::relay_texts {

inline constexpr std::string_view kMalformed = "bozuk ileti";
inline constexpr std::string_view kPerContextProxy = "bağlam başına vekil kapalı";
inline constexpr std::string_view kRecordingToDisk = "düğüm diskine kayıt kapalı";
inline constexpr std::string_view kLocalUploadPaths =
    "setInputFiles: düğümdeki dosya yolları kapalı; içerik ver";
inline constexpr std::string_view kHttpOnly = "yalnız http(s) adresleri";
inline constexpr std::string_view kAboutBlankToo = " (ve about:blank)";
inline constexpr std::string_view kNoLocalPages = "; file:// ve tarayıcı iç sayfaları kapalı";

//! Prefix of the message of the error reply that answers a refused call.
inline constexpr std::string_view kReplyPrefix = "Bot korumalı alanı: ";

//! Close reason of a second connection to the relay (code 1008).
inline constexpr std::string_view kSingleConnection = "tek bağlantı";
//! Close reason of the bot's connection when the relay trips (code 1008).
inline constexpr std::string_view kSandboxTripped = "bot korumalı alanı";

inline std::string forbiddenNavigation(std::string_view scheme) {
    return "yasak adrese gezinme (" + std::string(scheme) + ")";
}

//! The relay was asked to front something other than a ws:// address.
inline std::string badTarget(std::string_view target) {
    return "tarayıcı sunucusunun adresi ws:// adresi değil: " + std::string(target);
}

inline std::string methodReason(std::string_view method, std::string_view reason) {
    return std::string(method) + ": " + std::string(reason);
}

}  // namespace velkarin::node_core::relay_texts

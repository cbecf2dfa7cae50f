/*
 * String constants and small builders for the refusals, terminal closes and activity lines the
 * connection client emits; fixed texts are string_view constants, and texts that embed a value are
 * built as a std::string on each call.
 */
#pragma once
// Texts the connection client sends to the panel or reports as activity.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

inline constexpr std::string_view kNoBots = "bu düğüm bot çalıştırmıyor";

inline constexpr std::string_view kNoKeyStore = "Bu düğüm API anahtarı tutmuyor (sürümü eski).";
inline constexpr std::string_view kNoVerify = "Bu düğüm tur almıyor; doğrulama koşmaz.";

// Ends in a colon and a space so a problem text can be appended straight after it, as
// refuseUnreadable does with tooDeep or kTooManyValues.
inline constexpr std::string_view kInvalidCall = "geçersiz çağrı: ";
inline constexpr std::string_view kNoDeviceActions = "bu düğüm cihaz eylemi yürütmüyor";

inline constexpr std::string_view kNoTerminal = "bu düğüm terminal açmıyor";
inline constexpr std::string_view kNoTerminalOpen = "bu düğüm terminal açmıyor (sürüm eski)";
inline constexpr std::string_view kTerminalNodeClosed = "düğüm kapandı";
inline constexpr std::string_view kTerminalConnectionLost = "core bağlantısı koptu";

inline constexpr std::string_view kCloseReason = "kullanıcı kapattı";

//! Problems of a request that could not be read at all, given after its "geçersiz …: " prefix.
inline std::string tooDeep(size_t maxDepth) {
    return "ileti çok derin iç içe (en çok " + std::to_string(maxDepth) + " düzey)";
}
inline constexpr std::string_view kTooManyValues = "ileti boyutuna göre çok fazla değer içeriyor";

// Joins a fixed lead word, the action and the refusal with " · " separators; doneActivity and
// failedActivity follow the same pattern.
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

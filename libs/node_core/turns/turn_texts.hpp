#pragma once
// Texts of a turn's events.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

inline constexpr std::string_view kNoKeyStoreTurn = "Bu düğüm API anahtarı tutmuyor (sürümü eski).";
inline constexpr std::string_view kTurnCancelled = "tur iptal edildi";
inline std::string cliMissing(std::string_view cli) {
    return "CLI kurulu değil: " + std::string(cli) + " (bu düğümde PATH'te bulunamadı)";
}
inline std::string turnTimedOut(int64_t seconds) {
    return "\n[düğüm] süre doldu (" + std::to_string(seconds) + " sn); süreç ağacı öldürüldü\n";
}
inline std::string turnStartFailed(std::string_view message) {
    return "düğüm turu başlatamadı: " + std::string(message);
}

}  // namespace velkarin::node_core::texts

/*
 * Holds the user-facing texts of a turn's admission refusals and events, as constants and small
 * builders that join their arguments into fixed wording.
 */
#pragma once
// Texts of a turn's admission and events.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

inline constexpr std::string_view kNoRunner = "bu düğüm tur almıyor";
inline constexpr std::string_view kInvalidTurn = "geçersiz tur: ";
inline constexpr std::string_view kPausedTurn =
    "Düğümde Duraklat açık; kullanıcı devam ettirene kadar tur koşulmaz.";
inline constexpr std::string_view kTurnRunning = "bu kimlikle bir tur zaten sürüyor";
inline constexpr std::string_view kBusy = "düğüm meşgul";

// Puts the agent id and CLI name after the fixed prefix, separated by " · ", e.g. agentId "a1" and
// cli "x" give "tur · a1 · x".
inline std::string turnActivity(std::string_view agentId, std::string_view cli) {
    return "tur · " + std::string(agentId) + " · " + std::string(cli);
}

inline constexpr std::string_view kNoKeyStoreTurn = "Bu düğüm API anahtarı tutmuyor (sürümü eski).";
inline constexpr std::string_view kTurnCancelled = "tur iptal edildi";
inline std::string cliMissing(std::string_view cli) {
    return "CLI kurulu değil: " + std::string(cli) + " (bu düğümde PATH'te bulunamadı)";
}
// Begins and ends with a newline, so wherever the text is inserted it sits on its own line;
// seconds is printed as a plain integer.
inline std::string turnTimedOut(int64_t seconds) {
    return "\n[düğüm] süre doldu (" + std::to_string(seconds) + " sn); süreç ağacı öldürüldü\n";
}
inline std::string turnStartFailed(std::string_view message) {
    return "düğüm turu başlatamadı: " + std::string(message);
}

}  // namespace velkarin::node_core::texts

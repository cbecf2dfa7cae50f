/*
 * Builds the messages shown for an API turn: fixed texts as string_view constants, and functions
 * that put a model, provider, message or time limit into a message. Nothing is stored, and each
 * function returns a new string.
 */
#pragma once
// Texts of an API turn, as the panel shows them.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace velkarin::node::harness::texts {

inline std::string invalidModel(std::string_view model) {
    return "geçersiz API modeli: " + std::string(model);
}
inline std::string noKey(std::string_view provider) {
    return "Bu düğümde " + std::string(provider) + " anahtarı yok (Yapay zekâ → API anahtarları).";
}
inline std::string noBase(std::string_view provider) {
    return std::string(provider) + " için adres yok";
}
inline std::string officeToolsUnavailable(std::string_view message) {
    return "ruze araçları alınamadı: " + std::string(message) + "\n";
}
inline constexpr std::string_view kStepLimitReached = "Adım sınırına ulaşıldı.";
inline constexpr std::string_view kTurnCancelled = "tur iptal edildi";
inline constexpr std::string_view kTurnDroppedPrefix = "API turu düştü: ";
// The newlines on both sides put the notice on its own line, after whatever output came before it.
inline std::string turnTimeUp(int64_t seconds) {
    return "\n[düğüm] süre doldu (" + std::to_string(seconds) + " sn)\n";
}

// The seconds come from integer division, so a 90500 ms limit reads as 90.
inline std::string stepTimedOut(std::chrono::milliseconds limit) {
    return "model " + std::to_string(limit.count() / 1000) + " sn içinde yanıt vermedi";
}
inline constexpr std::string_view kRequestInterrupted = "model isteği kesildi";
inline constexpr std::string_view kReplyTooLong = "model yanıtı çok uzun";
inline std::string replyNotJson(std::string_view reason) {
    return "model yanıtı JSON değil: " + std::string(reason);
}

}  // namespace velkarin::node::harness::texts

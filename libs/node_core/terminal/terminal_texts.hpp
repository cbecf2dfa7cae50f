/*
 * Turkish user-facing texts of the office terminal. Fixed texts are string_view constants. Texts
 * that carry a value are inline builders returning a fresh std::string.
 */
#pragma once
// Texts of the office terminal: refusals, failures, close reasons and activity lines.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

inline constexpr std::string_view kTerminalNotAllowed =
    "Bu düğümde terminal kapalı. Masaüstünde tepsi menüsünden \"Terminale izin ver\"i aç (başsızda: "
    "velkarin-node run --allow-terminal).";
inline constexpr std::string_view kTerminalPaused =
    "Düğümde Duraklat açık; kullanıcı devam ettirene kadar terminal açılmaz.";
inline constexpr std::string_view kTerminalReadOnly = "Bu cihaz yalnız okumaya açık; terminal kapalı.";
inline constexpr std::string_view kShellIdTaken = "bu kimlikle bir kabuk zaten açık";
// Puts `limit` into the sentence with std::to_string.
inline std::string shellLimit(int limit) {
    return "düğümde aynı anda en çok " + std::to_string(limit) + " kabuk açılır";
}
// Echoes the folder exactly as it was requested, not the resolved path.
inline std::string folderMissing(std::string_view requested) {
    return "klasör yok ya da açılamıyor: " + std::string(requested);
}
inline std::string shellStartFailed(std::string_view reason) {
    return "kabuk başlatılamadı: " + std::string(reason);
}
// The duration is written into the text, not derived from TERMINAL_IDLE_MS or
// TerminalOptions::idle.
inline constexpr std::string_view kShellIdle = "30 dakika girdi olmadığı için kapandı";
inline constexpr std::string_view kTerminalNodeClosed = "düğüm kapandı";
inline constexpr std::string_view kTerminalConnectionLost = "core bağlantısı koptu";

// Activity line naming the folder the shell opened in.
inline std::string terminalOpened(std::string_view folder) {
    return "terminal açıldı · " + std::string(folder);
}
inline constexpr std::string_view kTerminalClosed = "terminal kapandı";

// The three labels for the "home", "work" and "agent" folder kinds of terminalFolders. Each embeds
// the path or name as given.
inline std::string homeLabel(std::string_view home) {
    return "Ev klasörü (" + std::string(home) + ")";
}
inline std::string workRootLabel(std::string_view root) {
    return "Ajan çalışma kökü (" + std::string(root) + ")";
}
inline std::string agentLabel(std::string_view name) {
    return "Ajan: " + std::string(name);
}

}  // namespace velkarin::node_core::texts

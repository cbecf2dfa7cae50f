#pragma once
// Texts of verification runs: refusals, failures and the activity line.
#include <string>
#include <string_view>

namespace velkarin::node_core::texts {

inline constexpr std::string_view kPausedVerify = "Düğümde Duraklat açık; doğrulama koşulmadı.";
inline constexpr std::string_view kReadOnlyVerify =
    "Bu cihaz yalnız okumaya açık; doğrulama komutu koşmaz (Ayarlar → Cihazlar).";
inline constexpr std::string_view kInvalidVerify = "geçersiz doğrulama: ";
inline std::string verifyActivity(std::string_view agentId, bool ok) {
    return "doğrulama · " + std::string(agentId) + " · " + (ok ? "geçti" : "kırıldı");
}

}  // namespace velkarin::node_core::texts

/*
 * Holds the `service` command's messages: fixed texts as string_views, and small builders that
 * splice in the unit path, systemctl's failure reason or the unit's state into a new string
 * without keeping any state.
 */
#pragma once
// Every text `service` prints, in one place.
#include <string>
#include <string_view>

namespace velkarin::node::texts {

inline constexpr std::string_view kServiceUsage =
    "Kullanım: velkarin-node service install [run seçenekleri] | uninstall | status\n";
inline std::string serviceInstalled(std::string_view unit) {
    return "Hizmet kuruldu ve başlatıldı: " + std::string(unit) +
           "\nGünlük: journalctl --user -u velkarin-node -f";
}
inline std::string serviceWritten(std::string_view unit) {
    return "Hizmet dosyası yazıldı: " + std::string(unit);
}
// Printed whenever a systemctl step cannot start or exits non-zero. It lists the two commands
// install runs, so the user can finish by hand.
inline std::string serviceManual(std::string_view why) {
    return "systemctl çalıştırılamadı (" + std::string(why) +
           "); elle başlatın:\n  systemctl --user daemon-reload\n  systemctl --user enable --now "
           "velkarin-node.service";
}
// Shown by install when the settings do not load; the unit is written and enabled anyway.
inline constexpr std::string_view kServiceNotPairedWarning =
    "Uyarı: bu düğüm henüz eşli değil; hizmet eşleşene kadar başlayamaz (velkarin-node pair --url … --code "
    "…).";
inline constexpr std::string_view kServiceRemoved = "Hizmet kaldırıldı.";
inline constexpr std::string_view kServiceNotInstalled =
    "Hizmet kurulu değil (velkarin-node service install).";
inline std::string serviceRunning(std::string_view sub) {
    return "Hizmet çalışıyor (" + std::string(sub) + ").";
}
// Printed by status when the last exit status is 3. It asks for a new pairing followed by a manual
// restart of the unit.
inline constexpr std::string_view kServiceRefused =
    "Hizmet durdu: panel cihazı reddetti (çıkış 3). Yeniden eşleyin: velkarin-node pair --url … --code …, "
    "sonra: systemctl --user restart velkarin-node.service";
// Takes systemctl's ActiveState, SubState and ExecMainStatus. For example, ("failed", "failed", 1)
// gives "Hizmet çalışmıyor: failed (failed), son çıkış 1." followed by the journal hint.
inline std::string serviceStopped(std::string_view active, std::string_view sub, int status) {
    return "Hizmet çalışmıyor: " + std::string(active) + " (" + std::string(sub) + "), son çıkış " +
           std::to_string(status) + ". Günlük: journalctl --user -u velkarin-node";
}

// The restart figures in this help are plain text and are not read from the unit.
inline constexpr std::string_view kHelpService =
    "velkarin-node service install [--work-root <klasör>] [--max-turns <n>] [--cards-dir <klasör>] "
    "[--allow-terminal]\n"
    "velkarin-node service uninstall\n"
    "velkarin-node service status\n\n"
    "Düğümü oturum açıldığında başlayan bir systemd kullanıcı hizmeti olarak kurar. Çöken düğüm 10 sn\n"
    "sonra yeniden başlar (10 dakikada en çok 10 kez); panel cihazı reddederse (çıkış 3) hizmet durur ve\n"
    "status yeniden eşlemeyi söyler. Günlük journal'a gider: journalctl --user -u velkarin-node.\n"
    "Oturum kapalıyken de çalışsın isterseniz: loginctl enable-linger $USER\n";

}  // namespace velkarin::node::texts

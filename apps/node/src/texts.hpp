/*
 * Collects the texts the node's command line prints: usage and help pages, log lines, settings
 * problems and the status report's labels. Fixed texts are string_views; small inline functions
 * build the texts that embed a URL, device id, path, level or state by concatenation into a new
 * string, keeping no state. Labels ending in ": " are followed directly by their value.
 */
#pragma once
// Every text the command line prints, in one place.
#include <string>
#include <string_view>

namespace velkarin::node::texts {

// Lists only pair, run and status; doctor and service appear in kHelpOutro.
inline constexpr std::string_view kUsage =
    "Kullanım:\n"
    "  velkarin-node pair --url <panel adresi> --code <eşleşme kodu> [--name <ad>]\n"
    "  velkarin-node run [--work-root <klasör>] [--max-turns <n>] [--cards-dir <klasör>] [--allow-terminal]\n"
    "  velkarin-node status\n";

//! `help`, `-h` and `--help`: the usage text with a short introduction, on standard output.
inline constexpr std::string_view kHelpIntro =
    "velkarin-node: bu bilgisayarı panele cihaz olarak bağlar; panelin ajanları burada çalışır.\n\n";
// Its command lines use the same two-space indent as kUsage's.
inline constexpr std::string_view kHelpOutro =
    "  velkarin-node doctor [--timeout <sn>]   (kurulumu ve panel bağlantısını denetler)\n"
    "  velkarin-node service install|uninstall|status   (systemd kullanıcı hizmeti)\n"
    "\nBir komutun ayrıntısı: velkarin-node help <komut> (ya da velkarin-node <komut> --help)\n"
    "Sürüm: velkarin-node --version\n";

//! Each command's own help (`velkarin-node help <komut>`, `velkarin-node <komut> --help`).
inline constexpr std::string_view kHelpPair =
    "velkarin-node pair --url <panel adresi> --code <eşleşme kodu> [--name <ad>]\n\n"
    "Bu bilgisayarı panele eşler ve cihaz anahtarını ayar dosyasına (yalnızca sizin okuyabileceğiniz\n"
    "biçimde) yazar. Eşleşme kodunu panelden alın. Daha önce eşlenmişse eski eşleşmenin yerini alır.\n\n"
    "  --url   panelin adresi (https://… ya da yerel deneme için http://…)\n"
    "  --code  panelin verdiği eşleşme kodu\n"
    "  --name  panelde görünecek ad (varsayılan: bilgisayarın adı)\n";
// Exit code 3 listed here is also what the service status command reports as a refused device.
inline constexpr std::string_view kHelpRun =
    "velkarin-node run [--work-root <klasör>] [--max-turns <n>] [--cards-dir <klasör>] [--allow-terminal]\n\n"
    "Panele bağlanır ve panelden gelen işleri yürütür; SIGINT ya da SIGTERM ile kapanır.\n"
    "Çıkış kodları: 0 istenerek kapandı, 1 ayar ya da kurulum hatası, 2 kullanım hatası,\n"
    "3 panel cihazı reddetti (yeniden eşleyin).\n\n"
    "  --work-root <klasör>  ajanların çalışma klasörlerinin kökü (varsayılan: ~/velkarin/work)\n"
    "  --max-turns <n>       aynı anda en çok kaç tur (1..16, varsayılan 2)\n"
    "  --cards-dir <klasör>  uzman kartlarının klasörü\n"
    "  --allow-terminal      panelin bu bilgisayarda kabuk açmasına izin ver\n"
    "  --log-file <dosya>    günlüğü ve hata iletilerini bu dosyaya yaz (10 MiB'da <dosya>.1 olarak döner)\n";
// Matches statusCommand, which returns 0 only when the settings loaded.
inline constexpr std::string_view kHelpStatus =
    "velkarin-node status\n\n"
    "Ayar dosyasını, eşleşmeyi, çalışma kökünü, kurulu ajan CLI'lerini ve bot tarayıcısını gösterir.\n"
    "Eşliyse 0, değilse 1 ile biter.\n";
// The status report puts kStatusVersion, then this prefix, then VERSION, giving "Sürüm:
// velkarin-node " followed by the version.
inline constexpr std::string_view kVersionLinePrefix = "velkarin-node ";
inline constexpr std::string_view kStatusVersion = "Sürüm: ";

inline constexpr std::string_view kPaired = "eşlendi";
inline constexpr std::string_view kPairFailed = "eşleşme başarısız";

inline constexpr std::string_view kNotPairedRun =
    "Eşli değil. Önce: velkarin-node pair --url <panel> --code <kod>";
inline constexpr std::string_view kMaxTurnsRange = "--max-turns 1..16 arasında bir tam sayı olmalı";

inline constexpr std::string_view kStarting = "düğüm açılıyor";
inline constexpr std::string_view kStopping = "kapanıyor";
inline constexpr std::string_view kClisScanned = "CLI tarandı";
inline constexpr std::string_view kRevoked =
    "Eşleşme iptal edilmiş ya da anahtar geçersiz; yeniden eşle: velkarin-node pair --url … --code …";
// A true hardFloor adds nothing; only false appends the suffix. For example, ("X", false) gives
// "bağlı · X · sert sınır kapalı".
inline std::string onlineLine(std::string_view levelLabel, bool hardFloor) {
    return "bağlı · " + std::string(levelLabel) + (hardFloor ? "" : " · sert sınır kapalı");
}

//! Why a settings file that exists holds no settings.
inline constexpr std::string_view kSettingsEmpty = "dosya boş";
// Followed directly by the JSON parser's message, hence the trailing ": ".
inline constexpr std::string_view kSettingsNotJson = "JSON değil: ";
inline constexpr std::string_view kSettingsNotObject = "bir JSON nesnesi değil";
// Followed by the comma-separated names of the empty required fields.
inline constexpr std::string_view kSettingsMissing = "eksik alan: ";
// Receives the settings path and readSettings' problem; for an empty file it reads "Ayar dosyası
// kullanılamıyor: {file}: dosya boş".
inline std::string settingsUnreadable(std::string_view file, std::string_view why) {
    return "Ayar dosyası kullanılamıyor: " + std::string(file) + ": " + std::string(why);
}
// Uses the same "· cihaz" form as statusPaired, filled with the earlier pairing's panel URL and
// device id.
inline std::string pairReplaces(std::string_view panelUrl, std::string_view deviceId) {
    return "Önceki eşleşmenin yerini aldı: " + std::string(panelUrl) + " · cihaz " + std::string(deviceId);
}
inline std::string bridgeStartFailed(std::string_view reason) {
    return "eklenti köprüsü başlatılamadı: " + std::string(reason);
}

inline constexpr std::string_view kStatusConfig = "Ayar dosyası: ";
inline constexpr std::string_view kStatusNotPaired = "Eşli değil (velkarin-node pair --url … --code …)";
// Forms the report's second line whenever settings loaded.
inline std::string statusPaired(std::string_view panelUrl, std::string_view deviceId) {
    return "Eşli: " + std::string(panelUrl) + " · cihaz " + std::string(deviceId);
}
inline constexpr std::string_view kStatusWorkRoot = "Çalışma kökü: ";
inline constexpr std::string_view kStatusMaxTurns = "Eşzamanlı tur: ";
inline constexpr std::string_view kTerminalAllowed = "Terminal: izinli (panelden kabuk açılabilir)";
inline constexpr std::string_view kTerminalClosed =
    "Terminal: kapalı (run --allow-terminal ya da ayar dosyasında allowTerminal: true)";
inline constexpr std::string_view kStatusClis = "CLI'ler: ";
inline constexpr std::string_view kNoClis = "hiçbiri bulunamadı (agy, claude, codex PATH’te değil)";
inline constexpr std::string_view kCliNotSignedIn = " (giriş yok)";
inline constexpr std::string_view kStatusBots = "Botlar: ";
inline constexpr std::string_view kChromiumMissing =
    "Chromium kurulu değil (bot çalışmaz; kurulum: deploy/node/install.sh)";
//! `match` is "exact" (the automation library's own revision), "fallback" (another revision of its
//! builds) or "system" (the distribution's Chromium).
inline std::string chromiumReady(std::string_view match, std::string_view path) {
    // Any match other than "exact" or "fallback", not only "system", gets the system-Chromium
    // wording.
    const char* readiness = match == "exact"      ? "hazır"
                            : match == "fallback" ? "hazır (farklı revizyon)"
                                                  : "hazır (sistem Chromium'u)";
    return std::string("Chromium ") + readiness + " · " + std::string(path);
}
inline constexpr std::string_view kStatusBotRuntime = "Bot çalışma ortamı: ";
inline constexpr std::string_view kNoBotRuntime = "bulunamadı (kurulum: deploy/node/install.sh)";
//! `place` is "executable" (the folder beside the node's own executable) or "prefix" (~/.local).
inline std::string botRuntimeAt(std::string_view place, std::string_view root) {
    // Likewise, any place other than "executable" is worded as the ~/.local install.
    return std::string(root) + (place == "executable" ? " (düğümün yanında)" : " (~/.local kurulumu)");
}
inline constexpr std::string_view kStatusBotPolicy = "Bot tarayıcı ilkesi: ";
inline constexpr std::string_view kNoBotPolicy = "yok (deploy/node/install.sh yazar)";
// `files` arrives already joined with ", " by statusLines.
inline std::string botPolicyActive(std::string_view files) {
    return "etkin (" + std::string(files) + ")";
}

}  // namespace velkarin::node::texts

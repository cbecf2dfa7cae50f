/*
 * Every string `doctor` prints, in Turkish, either as constants or as small builders that splice
 * values into fixed wording. Each check has a result text and usually a fix text. The fix
 * constants are string_views that failed() and note() copy. The four prefixes mark each line's
 * kind and indent the fix under it.
 */
#pragma once
// Every text `doctor` prints, in one place.
#include <string>
#include <string_view>

namespace velkarin::node::texts {

// Multi-byte UTF-8 marks, written to the stream as they are.
inline constexpr std::string_view kDoctorPass = "✓ ";
inline constexpr std::string_view kDoctorFail = "✗ ";
//! An optional part that is missing or limited: shown, never counted as a failure.
inline constexpr std::string_view kDoctorNote = "· ";
// Indents the fix so it reads as belonging to the line above it.
inline constexpr std::string_view kDoctorFixPrefix = "    → ";

// Shown as the first line when the settings were read, before any network step.
inline std::string doctorPaired(std::string_view file, std::string_view panel, std::string_view device) {
    return "Ayarlar: " + std::string(file) + " · eşli: " + std::string(panel) + " · cihaz " +
           std::string(device);
}
inline std::string doctorSettingsMissing(std::string_view file) {
    return "Ayarlar: " + std::string(file) + " yok; bu düğüm eşli değil";
}
// `why` is the reader's own problem text, passed through unchanged.
inline std::string doctorSettingsBroken(std::string_view file, std::string_view why) {
    return "Ayarlar: " + std::string(file) + " kullanılamıyor: " + std::string(why);
}
// The command syntax here is written by hand and must be kept in step with the options `pair`
// accepts.
inline constexpr std::string_view kFixPair = "Eşleyin: velkarin-node pair --url <panel> --code <kod>";
// Used only for a 401 or 403 on the device socket; other refusals get kFixDeviceSocket.
inline constexpr std::string_view kFixRepair =
    "Panel bu cihazı tanımıyor (eşleşme iptal edilmiş ya da anahtar geçersiz); yeniden eşleyin: "
    "velkarin-node pair --url <panel> --code <kod>";
// Printed in place of every panel check when the settings are missing or broken.
inline constexpr std::string_view kNetworkSkipped = "Ağ kontrolleri atlandı: panel adresi bilinmiyor";

// `addresses` arrives already joined with commas and free of repeats.
inline std::string doctorResolved(std::string_view host, std::string_view addresses) {
    return "Panel adı çözüldü: " + std::string(host) + " → " + std::string(addresses);
}
inline std::string doctorUnresolved(std::string_view host, std::string_view why) {
    return "Panel adı çözülemedi: " + std::string(host) + ": " + std::string(why);
}
inline constexpr std::string_view kFixDns =
    "Adresin doğru yazıldığını ve bu bilgisayarın ad çözümlemesinin (DNS) çalıştığını denetleyin.";
// Receives the peer actually reached plus the port, so only one of several resolved addresses
// appears.
inline std::string doctorTcp(std::string_view endpoint) {
    return "TCP bağlantısı: " + std::string(endpoint);
}
inline std::string doctorTcpFailed(std::string_view endpoint, std::string_view why) {
    return "TCP bağlantısı kurulamadı: " + std::string(endpoint) + ": " + std::string(why);
}
inline constexpr std::string_view kFixTcp =
    "Panel çalışıyor mu, bir güvenlik duvarı ya da vekil sunucu bağlantıyı engelliyor mu, denetleyin.";
// With tls set, the line also says the certificate is valid for the panel's name, since the fetch
// only succeeds over a verified connection.
inline std::string doctorHttps(bool tls, unsigned status) {
    return std::string(tls ? "TLS ve HTTPS" : "HTTP") + " yanıtı: " + std::to_string(status) +
           (tls ? " (sertifika panel adına geçerli)" : "");
}
inline std::string doctorHttpsFailed(std::string_view why) {
    return "Panelden yanıt alınamadı: " + std::string(why);
}
inline constexpr std::string_view kFixTls =
    "Sertifika panelin adına ve güvenilen bir kuruma ait olmalı; özel bir kurum için "
    "VELKARIN_EXTRA_CA_CERTS ile PEM dosyasını verin. Bilgisayarın saatini de denetleyin.";
// Chosen over kFixTls only when the fetch error mentions time.
inline constexpr std::string_view kFixTimeout =
    "Panel zamanında yanıt vermedi; ağ bağlantısını ve panelin durumunu denetleyin.";
// Signed: positive when the local clock is ahead of the panel.
inline std::string doctorClock(long long skewSeconds) {
    return "Saat farkı: " + std::to_string(skewSeconds) + " sn";
}
// The "5 minutes" here must match kDoctorMaxSkewSeconds (300).
inline constexpr std::string_view kFixClock =
    "Bilgisayarın saati panelden 5 dakikadan fazla farklı; saati otomatik ayarlayın (NTP).";
inline constexpr std::string_view kDeviceSocketOpen = "Cihaz bağlantısı: WebSocket anahtarla açıldı";
inline std::string doctorDeviceRefused(unsigned status) {
    return "Cihaz bağlantısı reddedildi: HTTP " + std::to_string(status);
}
inline constexpr std::string_view kDeviceSocketFailed = "Cihaz bağlantısı açılamadı";
// The device path in this text is fixed wording and does not follow the actual URL.
inline constexpr std::string_view kFixDeviceSocket =
    "Panel adresinin cihaz bağlantılarını (/api/devices/ws) kabul ettiğini ve bir vekil sunucunun "
    "WebSocket'i kesmediğini denetleyin.";

inline std::string doctorClis(std::string_view list) {
    return "Ajan CLI'leri: " + std::string(list);
}
// The names listed are literal text and do not follow the set that detection looks for.
inline constexpr std::string_view kDoctorNoClis = "Ajan CLI'si bulunamadı (agy, claude, codex, pi)";
inline constexpr std::string_view kFixClis =
    "Ajan turları için en az bir CLI kurun ve PATH'e ekleyin; dosya ve komut eylemleri CLI'siz de çalışır.";
// Suggests running the CLI by its own name once to sign in.
inline std::string doctorCliSignedOut(std::string_view name) {
    return std::string(name) + ": oturum açılmamış; `" + std::string(name) + "` ile bir kez oturum açın";
}
inline std::string doctorChromium(std::string_view path) {
    return "Bot tarayıcısı: " + std::string(path);
}
inline constexpr std::string_view kDoctorNoChromium = "Bot tarayıcısı (Chromium) bulunamadı";
inline constexpr std::string_view kFixChromium =
    "Botlar için Chromium kurun (Debian/Ubuntu: apt install chromium) ya da deploy/node/install.sh";
inline std::string doctorNodeRuntime(std::string_view path) {
    return "Bot çalışma ortamı (Node.js): " + std::string(path);
}
inline constexpr std::string_view kDoctorNoNodeRuntime = "Bot çalışma ortamı (Node.js) bulunamadı";
inline constexpr std::string_view kFixNodeRuntime =
    "Botlar için Node.js 22 kurun ya da deploy/node/install.sh";
inline std::string doctorBridgePortFree(int port) {
    return "Eklenti köprüsü portu boş: 127.0.0.1:" + std::to_string(port);
}
// The busy case is informational and explains that the node picks a free port and writes it to
// extension-bridge.json, matching kBridgeInfoFileName.
inline std::string doctorBridgePortBusy(int port, std::string_view why) {
    return "Eklenti köprüsü portu kullanımda: 127.0.0.1:" + std::to_string(port) + " (" + std::string(why) +
           "); düğüm boş bir port seçer, tarayıcı eklentisi onu extension-bridge.json'dan okur";
}
inline std::string doctorSpace(std::string_view root, std::string_view free) {
    return "Çalışma kökünde boş alan: " + std::string(root) + " · " + std::string(free);
}
inline std::string doctorSpaceLow(std::string_view root, std::string_view free) {
    return "Çalışma kökünde yer az: " + std::string(root) + " · " + std::string(free);
}
inline std::string doctorSpaceUnknown(std::string_view root, std::string_view why) {
    return "Çalışma kökünün boş alanı okunamadı: " + std::string(root) + ": " + std::string(why);
}
// The 1 GiB stated here must match kDoctorMinFreeBytes.
inline constexpr std::string_view kFixSpace =
    "Ajanların klonları ve derlemeleri için en az 1 GiB boş alan açın.";

inline constexpr std::string_view kDoctorAllPassed = "Sonuç: tüm kontroller geçti";
// `n` counts only Fail lines, so notes never appear in this total.
inline std::string doctorFailed(size_t n) {
    return "Sonuç: " + std::to_string(n) + " kontrol başarısız";
}
// The bounds and default must match the checks in doctorCommand (1..120, default 10).
inline constexpr std::string_view kDoctorTimeoutRange = "--timeout 1..120 arasında bir tam sayı olmalı";

inline constexpr std::string_view kHelpDoctor =
    "velkarin-node doctor [--timeout <sn>]\n\n"
    "Düğümün çalışması için gerekenleri tek tek denetler ve her biri için ✓ ya da ✗ ile bir çözüm yazar:\n"
    "ayarlar ve eşleşme, panel adının çözülmesi, TCP ve TLS bağlantısı (sertifika ve saat farkı), cihaz\n"
    "bağlantısının anahtarla açılması, çalışma kökündeki boş alan. Ajan CLI'leri, bot tarayıcısı ve\n"
    "eklenti köprüsü portu · ile bilgi olarak gösterilir. Hepsi geçerse 0, değilse 1 ile biter.\n\n"
    "  --timeout <sn>  her ağ kontrolünün süresi (1..120, varsayılan 10)\n";

}  // namespace velkarin::node::texts

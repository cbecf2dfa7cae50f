/*
 * Holds each user-visible string as a constant, grouped by who reads it: devices and test
 * programs, the control surface, the command line, closing devices and the log. Constants that are
 * joined with other text carry their own spacing: prefixes end in a colon and a space, and
 * suffixes start with a space.
 */
#pragma once
// Every text velkarin-devpanel writes: answers to devices, to test programs and to its page, the
// command-line errors, and the messages of its log lines, kept together for review.
#include <string_view>

namespace velkarin::devpanel::texts {

// The first line on standard output, once the port is listening.
inline constexpr std::string_view kReady = "devpanel hazır";

// Answers of the panel endpoints.
inline constexpr std::string_view kBadPairingCode = "Eşleşme kodu geçersiz ya da süresi dolmuş.";
inline constexpr std::string_view kBodyNotJson = "İstek gövdesi bir JSON nesnesi değil.";
// Names the four members the pairing request must carry as text.
inline constexpr std::string_view kPairFieldsInvalid = "code, name, platform ve arch metin olmalı.";
inline constexpr std::string_view kUnknownDeviceToken = "Cihaz anahtarı tanınmıyor.";
// The answer while upgrades are being refused on purpose, for as many requests as the panel
// state's refusal count allows.
inline constexpr std::string_view kUpgradeRefused = "Bağlantı devpanel denetiminden reddedildi.";
inline constexpr std::string_view kUpgradeRequired = "Bu adres yalnız WebSocket bağlantısı kabul eder.";
inline constexpr std::string_view kNotFound = "Böyle bir adres yok.";
inline constexpr std::string_view kMethodNotAllowed = "Bu adres bu yöntemi desteklemiyor.";
inline constexpr std::string_view kBodyTooLarge = "İstek gövdesi çok büyük.";

// Answers of the control surface.
inline constexpr std::string_view kControlTokenInvalid = "x-devpanel-token başlığı eksik ya da yanlış.";
inline constexpr std::string_view kUnknownDevice = "Cihaz bulunamadı.";
inline constexpr std::string_view kNotConnected = "Cihaz şu anda bağlı değil.";
// Follows the field's name directly, so the name is written without a trailing space.
inline constexpr std::string_view kFieldInvalidSuffix = " eksik ya da geçersiz.";  // after the field's name
// The write error's text follows the colon.
inline constexpr std::string_view kTokenFileWriteFailed = "Anahtar dosyası yazılamadı: ";

// Command line.
inline constexpr std::string_view kUsage =
    "Kullanım: velkarin-devpanel [--host 127.0.0.1] [--port N] [--code KOD]\n"
    "                            [--level read|approve|auto|none] [--hard-floor on|off]\n"
    "                            [--token-file YOL]\n"
    "  --host        dinlenecek yerel döngü adresi (127.0.0.1, localhost ya da ::1)\n"
    "  --port        0 ya da verilmezse boş bir kapı seçilir\n"
    "  --code        eşleşme kodu (verilmezse rastgele 8 karakter A-Z0-9)\n"
    "  --level       cihazlara verilen seviye (varsayılan approve; none: seviye gönderilmez)\n"
    "  --hard-floor  sert sınır (varsayılan on)\n"
    "  --token-file  verilen cihaz anahtarlarının özetlerinin saklandığı dosya\n";
// Lists the three host spellings the option accepts.
inline constexpr std::string_view kHostNotLoopback =
    "--host yalnız yerel döngü adresi olabilir (127.0.0.1, localhost, ::1).";
inline constexpr std::string_view kBadPort = "--port 0 ile 65535 arasında bir tam sayı olmalı.";
// Allows dash and underscore, which the random code never contains; the random default is 8
// characters of A-Z and 0-9, as the usage text says.
inline constexpr std::string_view kBadCode = "--code 1 ile 64 arası harf, rakam, - ya da _ olmalı.";
// none is accepted and means that no level is sent to devices.
inline constexpr std::string_view kBadLevel = "--level read, approve, auto ya da none olmalı.";
inline constexpr std::string_view kBadHardFloor = "--hard-floor on ya da off olmalı.";
inline constexpr std::string_view kBadTokenFile = "--token-file boş olamaz.";
// Follows the option's name, for example --port with no value after it.
inline constexpr std::string_view kMissingValue = " için bir değer gerekli.";  // after the option
inline constexpr std::string_view kUnknownOption = "Bilinmeyen seçenek: ";
inline constexpr std::string_view kTokenFileUnreadable = "Anahtar dosyası okunamadı: ";
// The listener's error follows the colon.
inline constexpr std::string_view kListenFailed = "Dinlenemedi: ";

// Close reason sent to devices when the devpanel stops.
inline constexpr std::string_view kShuttingDown = "devpanel kapanıyor";

// Messages of the log lines.
inline constexpr std::string_view kLogPaired = "eşleşti";
inline constexpr std::string_view kLogPairRefused = "eşleşme reddedildi";
inline constexpr std::string_view kLogRegistered = "kaydedildi";
inline constexpr std::string_view kLogConnected = "bağlandı";
inline constexpr std::string_view kLogDisconnected = "bağlantı kapandı";
inline constexpr std::string_view kLogUpgradeRefused = "bağlantı reddedildi";
// Direction of a logged message: coming from the device.
inline constexpr std::string_view kLogIn = "gelen";
// Direction of a logged message: going to the device.
inline constexpr std::string_view kLogOut = "giden";
inline constexpr std::string_view kLogClose = "kapatılıyor";
inline constexpr std::string_view kLogDrop = "düşürülüyor";
inline constexpr std::string_view kLogRefuseSet = "reddetme ayarlandı";
inline constexpr std::string_view kLogLevel = "seviye";
inline constexpr std::string_view kLogTokenFileFailed = "anahtar dosyası yazılamadı";
// A separate constant from the close reason sent to devices, so either text can change on its own.
inline constexpr std::string_view kLogStopping = "devpanel kapanıyor";
inline constexpr std::string_view kLogStopped = "devpanel kapandı";
// Written when an unawaited coroutine ends by an exception, with the exception's message when it
// has one.
inline constexpr std::string_view kLogTaskFailed = "iç hata";

}  // namespace velkarin::devpanel::texts

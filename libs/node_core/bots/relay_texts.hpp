#pragma once
// Texts of the bot browser's protocol relay: the methods it refuses outright (DENIED_METHODS) and
// the other reasons a bot's call is refused, the refusal's reply, the trip on a navigation to a
// local or internal page, and the close reasons.
#include <array>
#include <string>
#include <string_view>

namespace velkarin::node_core {

//! A protocol method the relay refuses, with the reason sent back.
struct DeniedMethod {
    std::string_view method;
    std::string_view reason;
};

//! Every method refused outright, whatever its parameters, with its reason.
inline constexpr std::array DENIED_METHODS = {
    DeniedMethod{"newRequest", "ayrı istek bağlamı vekilden geçmez"},
    DeniedMethod{"fetch", "page.request / context.request kapalı; istekleri sayfa üzerinden yap"},
    DeniedMethod{"newCDPSession", "CDP oturumu kapalı"},
    DeniedMethod{"newBrowserCDPSession", "CDP oturumu kapalı"},
    DeniedMethod{"connect", "başka sunucuya bağlanma kapalı"},
    DeniedMethod{"connectOverCDP", "başka tarayıcıya bağlanma kapalı"},
    DeniedMethod{"connectToWorker", "başka tarayıcıya bağlanma kapalı"},
    DeniedMethod{"launch", "tarayıcı başlatma kapalı"},
    DeniedMethod{"launchPersistentContext", "tarayıcı başlatma kapalı"},
    DeniedMethod{"launchBrowser", "tarayıcı başlatma kapalı"},
    DeniedMethod{"startServer", "sunucu açma kapalı"},
    DeniedMethod{"stopServer", "sunucu açma kapalı"},
    DeniedMethod{"saveAs", "düğüm diskine yazma kapalı"},
    DeniedMethod{"zip", "düğüm diskine yazma kapalı"},
    DeniedMethod{"createTempFiles", "düğüm diskine yazma kapalı"},
    DeniedMethod{"pathAfterFinished", "düğüm yolları gizli"},
    DeniedMethod{"harOpen", "HAR kapalı"},
    DeniedMethod{"harLookup", "HAR kapalı"},
    DeniedMethod{"harClose", "HAR kapalı"},
    DeniedMethod{"harUnzip", "HAR kapalı"},
    DeniedMethod{"harStart", "HAR kapalı"},
    DeniedMethod{"harExport", "HAR kapalı"},
    DeniedMethod{"startTracing", "tarayıcı izi kapalı"},
    DeniedMethod{"stopTracing", "tarayıcı izi kapalı"},
    DeniedMethod{"startRecording", "kayıt aracı kapalı"},
    DeniedMethod{"stopRecording", "kayıt aracı kapalı"},
    DeniedMethod{"showRecorder", "kayıt aracı kapalı"},
    DeniedMethod{"pause", "hata ayıklayıcı kapalı"},
    DeniedMethod{"killForTests", "kapalı"},
    DeniedMethod{"devices", "Android kapalı"},
    DeniedMethod{"installApk", "Android kapalı"},
    DeniedMethod{"shell", "Android kapalı"},
    DeniedMethod{"open", "Android kapalı"},
    DeniedMethod{"push", "Android kapalı"},
    DeniedMethod{"connectToWebView", "Android kapalı"},
};

}  // namespace velkarin::node_core

namespace velkarin::node_core::relay_texts {

inline constexpr std::string_view kMalformed = "bozuk ileti";
inline constexpr std::string_view kPerContextProxy = "bağlam başına vekil kapalı";
inline constexpr std::string_view kRecordingToDisk = "düğüm diskine kayıt kapalı";
inline constexpr std::string_view kLocalUploadPaths =
    "setInputFiles: düğümdeki dosya yolları kapalı; içerik ver";
inline constexpr std::string_view kHttpOnly = "yalnız http(s) adresleri";
inline constexpr std::string_view kAboutBlankToo = " (ve about:blank)";
inline constexpr std::string_view kNoLocalPages = "; file:// ve tarayıcı iç sayfaları kapalı";

//! Prefix of the message of the error reply that answers a refused call.
inline constexpr std::string_view kReplyPrefix = "Bot korumalı alanı: ";

//! Close reason of a second connection to the relay (code 1008).
inline constexpr std::string_view kSingleConnection = "tek bağlantı";
//! Close reason of the bot's connection when the relay trips (code 1008).
inline constexpr std::string_view kSandboxTripped = "bot korumalı alanı";

inline std::string forbiddenNavigation(std::string_view scheme) {
    return "yasak adrese gezinme (" + std::string(scheme) + ")";
}

//! The relay was asked to front something other than a ws:// address.
inline std::string badTarget(std::string_view target) {
    return "tarayıcı sunucusunun adresi ws:// adresi değil: " + std::string(target);
}

inline std::string methodReason(std::string_view method, std::string_view reason) {
    return std::string(method) + ": " + std::string(reason);
}

}  // namespace velkarin::node_core::relay_texts

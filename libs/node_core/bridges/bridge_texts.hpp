#pragma once
// Texts of the node's two loopback bridges (the browser extension bridge and the desktop bridge
// client): answers of the extension bridge's HTTP API, failures of device actions that pass
// through them, and the start-up refusals.
#include <string>
#include <string_view>

namespace velkarin::node_core::bridge_texts {

// Extension bridge: HTTP API.
inline constexpr std::string_view kUnauthorized = "yetkisiz köprü isteği";
inline constexpr std::string_view kUnknownRoute = "bilinmeyen uç";
inline constexpr std::string_view kBodyTooLarge = "köprü istek gövdesi 512 KB sınırını aşıyor";
inline constexpr std::string_view kInvalidJsonBody = "geçersiz JSON gövdesi";
inline constexpr std::string_view kObjectExpected = "JSON nesnesi bekleniyordu";
inline constexpr std::string_view kSlotFieldsRequired = "id ve dir zorunludur";
inline constexpr std::string_view kImportFieldsRequired = "raw ve allowedDomains zorunludur";
inline constexpr std::string_view kUnauthorizedUpgrade =
    "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n";

// Extension bridge: calls to the extension.
inline constexpr std::string_view kNotConnected = "tarayıcı eklentisi düğüme bağlı değil";
inline constexpr std::string_view kExtensionError = "tarayıcı eklentisi hatası";
inline constexpr std::string_view kBridgeClosed = "eklenti köprüsü kapandı";
inline constexpr std::string_view kReplacedConnection = "yeni eklenti bağlantısı açıldı";
inline std::string noAnswer(std::string_view method) {
    return "tarayıcı eklentisi yanıt vermedi (" + std::string(method) + ")";
}
inline std::string loopbackOnly(std::string_view host) {
    return "eklenti köprüsü yalnız yerel loopback adresini dinleyebilir: " + std::string(host);
}

// Extension slots.
inline std::string unsupportedManifest(std::string_view value, std::string_view manifestPath) {
    return "Desteklenmeyen manifest_version (" + std::string(value) + "): " + std::string(manifestPath);
}
inline std::string permissionDenied(std::string_view id, std::string_view permission) {
    return "Eklenti izni engellendi (" + std::string(id) + "): " + std::string(permission);
}
//! Chromium takes the slot folders as one comma-separated list, so a comma cannot be part of one.
inline std::string commaInFolder(std::string_view dir) {
    return "eklenti klasörü virgül içeremez: " + std::string(dir);
}

// Cookie import.
inline constexpr std::string_view kInvalidJsonCookie = "geçersiz JSON çerez kaydı";
inline constexpr std::string_view kShortNetscapeLine = "eksik Netscape sütunu";
inline constexpr std::string_view kMissingDomainOrName = "eksik domain veya ad";
inline constexpr std::string_view kDomainNotAllowed = "alan adı beyaz listede değil";

// Desktop bridge client.
inline constexpr std::string_view kUnknownDesktopError = "bilinmeyen masaüstü hatası";
inline constexpr std::string_view kMissingDesktopToken = "masaüstü köprü jetonu eksik";
inline std::string invalidDesktopAddress(std::string_view address) {
    return "geçersiz masaüstü köprü adresi: " + std::string(address);
}
inline std::string desktopLoopbackOnly(std::string_view address) {
    return "masaüstü köprüsü yalnız yerel loopback http:// adresine bağlanabilir: " + std::string(address);
}
inline std::string desktopUnreachable(std::string_view route, std::string_view reason) {
    return "masaüstü köprüsüne ulaşılamadı (" + std::string(route) + "): " + std::string(reason);
}
inline std::string desktopBridgeError(std::string_view route, std::string_view detail) {
    return "masaüstü köprü hatası (" + std::string(route) + "): " + std::string(detail);
}

}  // namespace velkarin::node_core::bridge_texts

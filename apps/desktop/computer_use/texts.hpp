#pragma once
// Texts of the computer-use bridge, sent to the node or shown to the user as they stand. A word in
// braces in a comment marks what is appended at run time.
#include <string_view>

namespace velkarin::desktop::cu_texts {

// Bridge answers.
inline constexpr std::string_view kUnauthorized = "yetkisiz";
inline constexpr std::string_view kBodyTooLarge = "gövde çok büyük";
inline constexpr std::string_view kHeaderTooLarge = "başlık çok büyük";
inline constexpr std::string_view kUnknownRoute = "Bilinmeyen köprü yolu";
inline constexpr std::string_view kBadOpenUrlBody = "Geçersiz /open_url gövdesi";
inline constexpr std::string_view kBadDesktopActBody = "Geçersiz /desktop_act gövdesi: ";  // {problem}
inline constexpr std::string_view kService = "velkarin-desktop";
inline constexpr std::string_view kCannotListen = "Masaüstü köprüsü dinlenemedi: ";      // {error}
inline constexpr std::string_view kCannotSetNonblocking = "Nonblocking ayarlanamadı: ";  // {error}

// Desktop actions, common to every platform.
inline constexpr std::string_view kOutOfRange = "Koordinat sınır dışı (0..=16384): ";  // {value}
inline constexpr std::string_view kMissingX = "x eksik";
inline constexpr std::string_view kMissingY = "y eksik";
inline constexpr std::string_view kMissingText = "Yazılacak metin (text) eksik";
inline constexpr std::string_view kMissingKey = "Tuş (key) eksik";
inline constexpr std::string_view kUnsupportedAction = "Desteklenmeyen masaüstü eylemi: ";  // {type}
inline constexpr std::string_view kOnlyHttpLinks = "Yalnız http:// veya https:// adresleri açılabilir";
inline constexpr std::string_view kCannotOpenLink = "Adres açılamadı: ";  // {error}

// macOS tools.
inline constexpr std::string_view kMacClickRefused =
    "macOS tıklama izni (Accessibility) veya cliclick gerekli";
inline constexpr std::string_view kMacDoubleClickRefused =
    "macOS çift tıklama izni (Accessibility) veya cliclick gerekli";
inline constexpr std::string_view kMacRightClickRefused =
    "macOS sağ tıklama izni (Accessibility) veya cliclick gerekli";
inline constexpr std::string_view kMacTypeRefused = "macOS klavye yazımı için Erişilebilirlik izni gerekli";
inline constexpr std::string_view kMacKeyRefused = "macOS tuş gönderimi için Erişilebilirlik izni gerekli";
inline constexpr std::string_view kMacPointerToolFailed = "macOS Accessibility/cliclick hatası: ";  // {error}
inline constexpr std::string_view kMacScriptToolFailed = "osascript hatası: ";                      // {error}
inline constexpr std::string_view kMacCaptureToolFailed = "screencapture çalıştırılamadı: ";        // {error}
inline constexpr std::string_view kMacCaptureRefused = "Ekran kaydı izni (Screen Recording) gerekli";

// Linux (X11) tools: X11 needs no privacy permission, so the refusals name the tool instead.
inline constexpr std::string_view kX11ClickRefused = "X11 tıklaması gönderilemedi (xdotool gerekli)";
inline constexpr std::string_view kX11DoubleClickRefused =
    "X11 çift tıklaması gönderilemedi (xdotool gerekli)";
inline constexpr std::string_view kX11RightClickRefused = "X11 sağ tıklaması gönderilemedi (xdotool gerekli)";
inline constexpr std::string_view kX11TypeRefused = "X11 klavye yazımı gönderilemedi: ";  // {reason}
inline constexpr std::string_view kX11KeyRefused = "X11 tuş gönderimi yapılamadı: ";      // {reason}
inline constexpr std::string_view kX11ToolFailed = "xdotool hatası: ";                    // {error}
inline constexpr std::string_view kX11CaptureFailed = "X11 ekranı okunamadı: ";           // {error}
inline constexpr std::string_view kNoX11Display = "X11 ekranı bulunamadı (DISPLAY tanımlı değil)";
inline constexpr std::string_view kWaylandOnly =
    "Wayland oturumunda masaüstü eylemleri ve ekran görüntüsü desteklenmiyor (X11 gerekli)";

// Screen capture and overlay.
inline constexpr std::string_view kScreenshotTaskFailed = "Ekran görüntüsü görevi hatası: ";  // {error}
inline constexpr std::string_view kOverlayFailed = "İmleç katmanı açılamadı: ";               // {error}

}  // namespace velkarin::desktop::cu_texts

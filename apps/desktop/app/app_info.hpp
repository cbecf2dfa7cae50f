#pragma once
// What the desktop shell knows about itself: names, version, its window, and where its own pages
// are served from. The web domain and the default panel address are build settings.
#include <string>
#include <string_view>

namespace velkarin::desktop {

inline constexpr std::string_view kProductName = "velkarin";
inline constexpr std::string_view kVersion = "0.3.9";
inline constexpr std::string_view kIdentifier = "app.velkarin.desktop";
inline constexpr std::string_view kDescription =
    "Velkarin masaüstü — paneli açar, bilgisayarı ofise cihaz olarak bağlar";

//! The one window the shell creates at start.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMainWindowTitle = "Velkarin";
inline constexpr int kMainWindowWidth = 1280;  //!< logical pixels
inline constexpr int kMainWindowHeight = 820;  //!< logical pixels

//! Scheme and origin of the embedded pages; only the shell serves it.
inline constexpr std::string_view kAssetScheme = "velkarin";
inline constexpr std::string_view kAssetOrigin = "velkarin://localhost";

//! The page shown while the computer is not paired.
inline constexpr std::string_view kPairPage = "/pair.html";
//! The page where a sign-in link is pasted.
inline constexpr std::string_view kLoginPage = "/login.html";
//! The bots page.
inline constexpr std::string_view kBotsPage = "/bots.html";

//! The product's web domain (build setting), e.g. "velkarin.app".
std::string_view web_domain();
//! The panel address used when none is paired, without a trailing "/": the environment's
//! VELKARIN_DEFAULT_PANEL_URL when set (a self-hosted office, the tests), else the build setting.
std::string default_panel_url();
//! The origin of default_panel_url(), the one remote origin whose pages may call `info` and `pair`.
std::string default_panel_origin();

//! "velkarin://localhost/pair.html" for "/pair.html".
std::string asset_url(std::string_view path);

//! The content-security policy of the embedded pages for `domain`: the product's domain and its
//! subdomains over https (and wss for connections), the loopback interface on any port.
std::string content_security_policy(std::string_view domain);

}  // namespace velkarin::desktop

#pragma once
// Panel addresses as the shell compares and opens them.
#include <string>
#include <string_view>

namespace velkarin::desktop {

//! `address` without any trailing "/".
std::string trim_trailing_slashes(std::string_view address);

//! The panel's web application: the address without trailing "/" followed by "/app"
//! ("" gives "/app").
std::string app_url(std::string_view panel_url);

//! Whether `text` parses as a URL with a scheme (a fragment allowed) (what a webview can be sent to).
bool parses_as_url(std::string_view text);

}  // namespace velkarin::desktop

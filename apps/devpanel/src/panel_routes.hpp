#pragma once
// The endpoints a device and the desktop shell know from the real panel (pairing, latest desktop
// version) and the devpanel's own page.
#include <optional>
#include <string_view>

#include "http_types.hpp"
#include "panel_state.hpp"

namespace velkarin::devpanel {

//! Version that GET /api/desktop/latest announces.
inline constexpr std::string_view kLatestDesktopVersion = "0.1.0";

//! The answer when `path` is one of these endpoints or a page file, else nothing.
std::optional<Response> panelRoute(PanelState& state, const Request& request, std::string_view path);

}  // namespace velkarin::devpanel

#pragma once
// The Linux backend, on X11: `xdotool` moves the pointer and clicks, keys are typed through the
// XTEST extension (x11_typing.hpp), `xdg-open` opens links,
// and the screen is read from the X server's root window in this process and written as a PNG
// (gdk-pixbuf). Under Wayland without an X display every action fails with a clear message.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "computer_use/platform_driver/backend.hpp"
#include "computer_use/platform_driver/x11_typing.hpp"
#include "velkarin/common/child_env.hpp"

namespace velkarin::desktop::platform_driver {

//! `xdotool` arguments for a pointer action: "mousemove x y", then "click 1", "click --repeat 2 1"
//! or "click 3".
std::vector<std::string> xdotool_pointer_args(Pointer op, int32_t x, int32_t y);

//! Why the session cannot be driven, or nothing when `env` names an X display.
std::optional<std::string_view> x11_unavailable(const common::EnvMap& env);

class X11Backend final : public Backend {
  public:
    //! `env` is the tools' environment: its DISPLAY is the screen driven and read, its PATH finds
    //! the tools.
    explicit X11Backend(common::EnvMap env);

    [[nodiscard]] common::Status pointer(Pointer op, int32_t x, int32_t y) override;
    [[nodiscard]] common::Status keystrokes(Keystrokes kind, const std::string& text) override;
    [[nodiscard]] common::Status open_link(const std::string& url) override;
    [[nodiscard]] common::Status capture_to(const std::filesystem::path& path) override;

  private:
    common::EnvMap env_;
    X11Typist typist_;
};

//! Writes a PNG of the root window of the X display `display` to `path`; the error is the reason.
[[nodiscard]] common::Status capture_x11_root(const std::string& display, const std::filesystem::path& path);

}  // namespace velkarin::desktop::platform_driver

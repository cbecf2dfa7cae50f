#pragma once
// The macOS backend: `cliclick` for the pointer, `osascript` driving System Events for typing,
// `open` for links and `screencapture` for the screen. The argument lists are built by the pure
// functions below; the backend runs them by name on the PATH of its environment.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "computer_use/platform_driver/backend.hpp"
#include "velkarin/common/child_env.hpp"

namespace velkarin::desktop::platform_driver {

//! The single `cliclick` argument: "m:{x},{y}", "c:…", "dc:…" or "rc:…".
std::string cliclick_argument(Pointer op, int32_t x, int32_t y);

//! `text` as the inside of an AppleScript string literal: backslashes doubled first, then every
//! double quotation mark preceded by a backslash.
std::string applescript_escape(std::string_view text);

//! `osascript` arguments: "-e" and `tell application "System Events" to keystroke "<escaped>"`.
std::vector<std::string> osascript_keystroke_args(std::string_view text);

//! `screencapture` arguments: "-x", "-t", "png" and the path as text (invalid UTF-8 replaced).
std::vector<std::string> screencapture_args(const std::filesystem::path& path);

class MacBackend final : public Backend {
  public:
    //! `env` is the tools' environment; its PATH finds them.
    explicit MacBackend(common::EnvMap env);

    [[nodiscard]] common::Status pointer(Pointer op, int32_t x, int32_t y) override;
    [[nodiscard]] common::Status keystrokes(Keystrokes kind, const std::string& text) override;
    [[nodiscard]] common::Status open_link(const std::string& url) override;
    [[nodiscard]] common::Status capture_to(const std::filesystem::path& path) override;

  private:
    common::EnvMap env_;
};

}  // namespace velkarin::desktop::platform_driver

#pragma once
// The platform's tools behind one interface: the pointer, typing, the link opener and the screen
// capture. The checks and the order of an action are common (platform_driver.hpp); a backend only
// runs its tools and words their failures. macOS runs cliclick, osascript, open and screencapture;
// Linux drives X11 with xdotool and xdg-open and reads the screen itself.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::desktop::platform_driver {

enum class Pointer { Move, Click, DoubleClick, RightClick };
enum class Keystrokes { Text, Key };

class Backend {
  public:
    virtual ~Backend() = default;
    //! Moves the pointer to (x, y), then clicks as `op` says; waits for the tool. The error is the
    //! action's message (refusal, or the tool could not be started).
    [[nodiscard]] virtual common::Status pointer(Pointer op, int32_t x, int32_t y) = 0;
    //! Types `text` character by character, literally (key names are not interpreted); waits.
    [[nodiscard]] virtual common::Status keystrokes(Keystrokes kind, const std::string& text) = 0;
    //! Starts the system's opener for `url` (already checked) and does not wait for it.
    [[nodiscard]] virtual common::Status open_link(const std::string& url) = 0;
    //! Writes a PNG of the whole screen to `path`; waits.
    [[nodiscard]] virtual common::Status capture_to(const std::filesystem::path& path) = 0;
};

//! The backend of the platform this program runs on, using this process's environment.
std::shared_ptr<Backend> native_backend();

}  // namespace velkarin::desktop::platform_driver

#pragma once
// What the computer-use capability works with: the platform's tools and the cursor overlay window.
// One object for the life of the process, shared by the bridge's connections and the commands.
#include <memory>

#include "computer_use/cursor_overlay.hpp"
#include "computer_use/platform_driver/backend.hpp"

namespace velkarin::desktop {

struct ComputerUse {
    std::shared_ptr<platform_driver::Backend> driver;
    std::shared_ptr<OverlayWindow> overlay;
};

}  // namespace velkarin::desktop

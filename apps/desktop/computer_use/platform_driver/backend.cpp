#include "computer_use/platform_driver/backend.hpp"

#include "computer_use/platform_driver/mac_backend.hpp"
#include "computer_use/platform_driver/x11_backend.hpp"

namespace velkarin::desktop::platform_driver {

std::shared_ptr<Backend> native_backend() {
#ifdef __APPLE__
    return std::make_shared<MacBackend>(common::currentEnvironment());
#else
    return std::make_shared<X11Backend>(common::currentEnvironment());
#endif
}

}  // namespace velkarin::desktop::platform_driver

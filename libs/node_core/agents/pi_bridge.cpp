/*
 * Hands out the embedded text of the pi office bridge module.
 */
#include "pi_bridge.hpp"

namespace velkarin::node_core {

namespace assets {
extern const std::string_view kPiBridgeModule;
}

std::string_view piBridgeSource() {
    return assets::kPiBridgeModule;
}

}  // namespace velkarin::node_core

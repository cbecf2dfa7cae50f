// The interfaces' destructors are defined here, so each has one vtable in this library.
#include "capability.hpp"

namespace velkarin::node_core {

PanelLink::~PanelLink() = default;
Capability::~Capability() = default;

}  // namespace velkarin::node_core

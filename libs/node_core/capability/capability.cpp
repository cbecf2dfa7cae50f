// The interfaces' destructors (so each has one vtable in this library) and the link helpers.
#include "capability.hpp"

namespace velkarin::node_core {

PanelLink::~PanelLink() = default;
Capability::~Capability() = default;

std::function<void(json::value)> sendVia(std::weak_ptr<PanelLink> link) {
    return [link = std::move(link)](json::value message) {
        if (auto l = link.lock()) l->send(message);
    };
}

std::function<bool()> openCheck(std::weak_ptr<PanelLink> link) {
    return [link = std::move(link)] {
        auto l = link.lock();
        return l && !l->closed().aborted();
    };
}

}  // namespace velkarin::node_core

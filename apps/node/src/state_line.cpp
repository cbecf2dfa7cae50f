/*
 * Builds the connection state's log line and drops repeats, so only changes get logged; the first
 * line always counts as a change.
 */
#include "state_line.hpp"

#include "texts.hpp"

namespace velkarin::node {

std::string stateLineText(const node_core::ConnectionState& state) {
    if (state.status != "online") return state.status;
    return texts::onlineLine(protocol::levelLabel(state.level), state.hardFloor);
}

bool StateLineFilter::changed(const std::string& text) {
    if (last_ == text) return false;
    last_ = text;
    return true;
}

}  // namespace velkarin::node

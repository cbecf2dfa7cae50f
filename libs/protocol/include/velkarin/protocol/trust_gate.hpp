#pragma once
// The local trust gate: the node's own check of every device action before it runs, whatever
// the panel already decided.
//
// Checks, in this order (the first that applies wins):
//   1. paused: refused;  2. a reading action: runs;  3. level "read": refused;
//   4. level "approve" without approval: refused;  5. permanent without approval: refused;
//   6. "floor" with the hard floor on and without approval: refused;  7. runs.
// The approval id is the panel's record of the user's approval of this very action; the node
// takes any non-empty text as approval. An empty text approves nothing.
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/fwd.hpp>

#include "velkarin/protocol/levels.hpp"
#include "velkarin/protocol/trust_types.hpp"

namespace velkarin::protocol {

struct GateState {
    bool paused = false;  //!< the desktop pause switch
    DeviceLevel level = DeviceLevel::Read;
    bool hardFloor = true;
};

struct GateDecision {
    bool allowed = false;
    std::string refusal;  //!< the answer to the panel when not allowed

    bool operator==(const GateDecision&) const = default;
};

//! Applies the gate's order of checks to an action already classified as `cls`. A permanent or
//! floor action without a reason is refused as "onay sistemi" or "riskli".
[[nodiscard]] GateDecision gateClassified(const GateState& state, const ActionClass& cls,
                                          std::optional<std::string_view> approvalId);

//! Classifies the validated device action `action` with `params` and decides whether it may run now.
[[nodiscard]] GateDecision localGate(const GateState& state, std::string_view action,
                                     const boost::json::object& params,
                                     std::optional<std::string_view> approvalId);

}  // namespace velkarin::protocol

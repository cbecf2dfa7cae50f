/*
 * Decides whether a classified device action may run. The checks run in a fixed order: a paused
 * device refuses everything, reads always pass, read-only level refuses the rest, and an approval
 * id lets any remaining action through. Without approval, the approve level refuses, permanent
 * floors and floors under a hard floor ask for approval, and everything else passes.
 */
#include "velkarin/protocol/trust_gate.hpp"

#include "velkarin/protocol/trust_classify.hpp"
#include "velkarin/protocol/trust_texts.hpp"

namespace velkarin::protocol {

namespace {

GateDecision refuse(std::string_view text) {
    return {false, std::string(text)};
}

// The message is the opening text, then the classifier's reason (or the fallback when there is
// none), then the closing text.
GateDecision needsApproval(std::string_view open, const std::optional<std::string>& reason,
                           std::string_view fallback) {
    std::string text(open);
    text += reason ? std::string_view(*reason) : fallback;
    text += trust_text::kNeedsApprovalClose;
    return {false, std::move(text)};
}

}  // namespace

GateDecision gateClassified(const GateState& state, const ActionClass& cls,
                            std::optional<std::string_view> approvalId) {
    if (state.paused) return refuse(trust_text::kPaused);
    if (cls.kind == ActionKind::Read) return {true, {}};
    if (state.level == DeviceLevel::Read) return refuse(trust_text::kReadOnly);
    // An empty approval id counts as no approval.
    const bool approved = approvalId && !approvalId->empty();
    if (approved) return {true, {}};
    if (state.level == DeviceLevel::Approve) return refuse(trust_text::kApprovalGate);
    if (cls.permanent) {
        return needsApproval(trust_text::kPermanentBanOpen, cls.reason, trust_text::kPermanentDefaultReason);
    }
    if (cls.kind == ActionKind::Floor && state.hardFloor) {
        return needsApproval(trust_text::kHardFloorOpen, cls.reason, trust_text::kFloorDefaultReason);
    }
    return {true, {}};
}

GateDecision localGate(const GateState& state, std::string_view action, const boost::json::object& params,
                       std::optional<std::string_view> approvalId) {
    return gateClassified(state, classifyDeviceAction(action, params), approvalId);
}

}  // namespace velkarin::protocol

#pragma once
// The classification of an agent's device action, command or browser target by the trust rules.
#include <optional>
#include <string>
#include <string_view>

namespace velkarin::protocol {

enum class ActionKind {
    Read,   //!< changes nothing; runs at every level
    Write,  //!< acts on the device; the level decides
    Floor,  //!< risky enough that the hard floor asks for the user's approval
};

struct ActionClass {
    ActionKind kind = ActionKind::Write;
    std::optional<std::string> reason;  //!< why the action is "floor" (shown to the user)
    bool permanent = false;             //!< touches the approval system's own configuration

    bool operator==(const ActionClass&) const = default;
};

//! "read", "write" or "floor".
[[nodiscard]] std::string_view actionKindName(ActionKind kind);

}  // namespace velkarin::protocol

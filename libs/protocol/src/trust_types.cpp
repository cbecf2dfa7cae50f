/*
 * Gives the wire name of each action kind.
 */
#include "velkarin/protocol/trust_types.hpp"

namespace velkarin::protocol {

std::string_view actionKindName(ActionKind kind) {
    switch (kind) {
        case ActionKind::Read:
            return "read";
        case ActionKind::Write:
            return "write";
        case ActionKind::Floor:
            return "floor";
    }
    // A value outside the enumerators is named as a write.
    return "write";
}

}  // namespace velkarin::protocol

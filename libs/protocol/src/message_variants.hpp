#pragma once
// The variants of the discriminated parts of messages, shared by the per-part validators (which
// see the part's own members) and the whole-message validators (which add the message's envelope:
// `t`, `id`, `runId`, ...).
#include <vector>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

std::vector<Variant> deviceActionVariants();
std::vector<Variant> mirrorCallVariants();
std::vector<Variant> keyCallVariants();
std::vector<Variant> terminalMessageVariants();
std::vector<Variant> botEventVariants();

//! The variants, each extended by the envelope members.
inline std::vector<Variant> withEnvelope(std::vector<Variant> variants, const std::vector<Member>& envelope) {
    for (auto& v : variants) v.schema = v.schema.extend(envelope);
    return variants;
}

}  // namespace velkarin::protocol

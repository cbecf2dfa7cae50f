#include "velkarin/protocol/refusal_sanitizer.hpp"

#include "blank.hpp"
#include "velkarin/protocol/trust_tables.hpp"
#include "velkarin/protocol/trust_texts.hpp"

namespace velkarin::protocol {

namespace {

std::string replaceRestrictedFlags(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    size_t pos = 0;
    while (pos <= message.size()) {
        const auto found = RESTRICTED_FLAGS.find(message, pos);
        if (!found.ok() || !found->has_value()) break;
        const auto [begin, end] = **found;
        out.append(message.substr(pos, begin - pos));
        out.append(trust_text::kRestrictedFlag);
        pos = end;  // the pattern never matches an empty text, so every round moves on
    }
    if (pos < message.size()) out.append(message.substr(pos));
    return out;
}

std::string squeezeSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t run = i;
        while (run < text.size() && (text[run] == ' ' || text[run] == '\t')) ++run;
        if (run - i >= 2) {
            out.push_back(' ');
            i = run;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

}  // namespace

std::string sanitizeAgentRefusal(std::string_view message) {
    return std::string(trimBlanks(squeezeSpaces(replaceRestrictedFlags(message))));
}

}  // namespace velkarin::protocol

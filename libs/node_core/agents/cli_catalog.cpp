/*
 * Looks up a CLI's display label by scanning CLI_LABELS, returning nothing when no entry matches.
 */
#include "cli_catalog.hpp"

namespace velkarin::node_core {

std::optional<std::string_view> cliLabel(std::string_view cli) {
    for (const auto& entry : CLI_LABELS) {
        if (entry.cli == cli) return entry.label;
    }
    return std::nullopt;
}

}  // namespace velkarin::node_core

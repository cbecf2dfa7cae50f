#pragma once
// The ids of hook rules, in order: what the hook tests compare.
#include <string>
#include <vector>

#include "hooks/hook_rule.hpp"

namespace velkarin::node_core::test_support {

inline std::vector<std::string> idsOf(const std::vector<HookRule>& rules) {
    std::vector<std::string> ids;
    for (const auto& r : rules) ids.push_back(r.id);
    return ids;
}

}  // namespace velkarin::node_core::test_support

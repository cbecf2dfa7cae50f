#pragma once
// Checking a card's front matter (`cardDefinitionSchema`): YAML in, a card definition or the list
// of what is wrong with it out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards.hpp"

namespace velkarin::node_core::detail {

struct CardDefinitionCheck {
    //! Every field that is present with the right YAML type, also when the card has issues.
    CardDefinition definition;
    bool idIsText = false;
    bool departmentIsText = false;
    //! The YAML could not be read; `issues` then holds only that fault.
    bool yamlFault = false;
    //! "YAML okunamadı: …", or one "<field path>: <message>" per rule broken.
    std::vector<std::string> issues;
};

//! Checks the YAML between the front matter's "---" lines; `firstLine` is the file line number of
//! the YAML's first line, so that YAML faults point into the card file.
CardDefinitionCheck checkCardDefinition(std::string_view yaml, int firstLine);

}  // namespace velkarin::node_core::detail

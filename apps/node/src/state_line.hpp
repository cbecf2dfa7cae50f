#pragma once
// The log text of a connection state, and the rule that only changes are logged.
#include <optional>
#include <string>

#include "connection/device_client.hpp"

namespace velkarin::node {

//! "bağlı · {level label}[ · sert sınır kapalı]" when online, else the state's own name.
std::string stateLineText(const node_core::ConnectionState& state);

class StateLineFilter {
  public:
    //! Whether `text` differs from the last state line (and remembers it).
    bool changed(const std::string& text);

  private:
    std::optional<std::string> last_;
};

}  // namespace velkarin::node

#pragma once
// Classifies a validated device action into reading, writing or floor, marking the ones that
// touch the approval system's own configuration as permanent.
#include <string_view>

#include <boost/json/fwd.hpp>

#include "velkarin/protocol/trust_types.hpp"

namespace velkarin::protocol {

//! In order: a reading action is "read"; `run_command` naming a protected configuration file is a
//! permanent "floor" ("onay sistemi: <reason>"), else the floor patterns decide; `write_file` to a
//! protected configuration path is a permanent "floor"; a `desktop_act` key press of a system
//! shortcut is "floor" ("sistem kısayolu"); everything else is "write".
[[nodiscard]] ActionClass classifyDeviceAction(std::string_view action, const boost::json::object& params);

}  // namespace velkarin::protocol

#pragma once
// The real device node under measurement: `velkarin-node run` with its own settings folder whose
// settings file sends it to a panel on 127.0.0.1:<port>, in an environment that holds only what it
// needs (so no bridge or extension settings of the machine leak in).
#include <cstdint>
#include <string>
#include <vector>

#include "panel_side.hpp"
#include "running_child.hpp"

namespace velkarin::bench {

//! Writes the settings file into `home` and starts `program run` there, with `runOptions` after
//! `run` (e.g. "--allow-terminal").
[[nodiscard]] common::Result<RunningChild> startDeviceNode(const asio::any_io_executor& executor,
                                                           const std::string& program, const TempFolder& home,
                                                           uint16_t panelPort,
                                                           const std::vector<std::string>& runOptions = {});

//! Accepts the node's connection on `listener` and greets it. Fails when the node ends first or
//! takes longer than 15 s; the error carries what the node wrote.
asio::awaitable<PanelSocket> connectDevice(tcp::acceptor& listener, RunningChild& node);

}  // namespace velkarin::bench

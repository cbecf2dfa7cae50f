#pragma once
// Where this process looks for the bots' Chromium: its environment and home folder.
#include "bots/chromium.hpp"
#include "settings.hpp"

namespace velkarin::node {

//! The search for this process (browsers folder from PLAYWRIGHT_BROWSERS_PATH, LOCALAPPDATA or
//! XDG_CACHE_HOME and the home folder in `inputs`; no expected revision until the automation
//! library is installed beside the node).
node_core::ChromiumSearch botChromiumSearch(const PathInputs& inputs);

}  // namespace velkarin::node

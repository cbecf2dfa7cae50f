#pragma once
// Where this process looks for what its bots run on: the bot runtime folder (beside its own
// executable, else under ~/.local) and the bots' Chromium (its environment and home folder).
#include <optional>

#include "bots/chromium.hpp"
#include "bots/runtime_layout.hpp"
#include "settings.hpp"

namespace velkarin::node {

//! The complete bot runtime this process uses, if there is one.
std::optional<node_core::BotRuntimeLayout> botRuntime(const PathInputs& inputs);

//! The search for this process (browsers folder from PLAYWRIGHT_BROWSERS_PATH, LOCALAPPDATA or
//! XDG_CACHE_HOME and the home folder in `inputs`), expecting the Chromium revision named by the
//! automation library of the bot runtime when there is one.
node_core::ChromiumSearch botChromiumSearch(const PathInputs& inputs);

}  // namespace velkarin::node

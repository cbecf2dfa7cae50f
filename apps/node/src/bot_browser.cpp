/*
 * Locates the bot's browser runtime from the running executable and the home folder, and builds
 * the Chromium search from platform paths and environment variables.
 */
#include "bot_browser.hpp"

#include <cstdlib>

#include "velkarin/common/atomic_file.hpp"

namespace velkarin::node {

namespace {
// An unset variable gives an empty string instead of null.
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::optional<node_core::BotRuntimeLayout> botRuntime(const PathInputs& inputs) {
    return node_core::findBotRuntime(node_core::selfExecutable(), inputs.home);
}

node_core::ChromiumSearch botChromiumSearch(const PathInputs& inputs) {
    node_core::ChromiumSearch search;
    search.platform = inputs.platform;
    search.browsersPath =
        node_core::browsersFolder(inputs.platform, inputs.home, envOrEmpty("PLAYWRIGHT_BROWSERS_PATH"),
                                  envOrEmpty("LOCALAPPDATA"), envOrEmpty("XDG_CACHE_HOME"));
    // The expected revision is set only when the runtime is found and its browsers file can be
    // read.
    if (auto runtime = botRuntime(inputs)) {
        if (auto browsers = common::readWholeFile(runtime->browsersJson()))
            search.expectedRevision = node_core::expectedChromiumRevision(*browsers);
    }
    return search;
}

}  // namespace velkarin::node

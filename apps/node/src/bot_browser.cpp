#include "bot_browser.hpp"

#include <cstdlib>

namespace velkarin::node {

namespace {
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

node_core::ChromiumSearch botChromiumSearch(const PathInputs& inputs) {
    node_core::ChromiumSearch search;
    search.platform = inputs.platform;
    search.browsersPath =
        node_core::browsersFolder(inputs.platform, inputs.home, envOrEmpty("PLAYWRIGHT_BROWSERS_PATH"),
                                  envOrEmpty("LOCALAPPDATA"), envOrEmpty("XDG_CACHE_HOME"));
    return search;
}

}  // namespace velkarin::node

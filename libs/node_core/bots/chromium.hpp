#pragma once
// Finding the Chromium that bots drive, and the managed policy files that confine it.
//
// Builds installed for the automation library live in its browsers folder, one
// "chromium-<revision>" folder each. The build of the library's expected revision is preferred
// ("exact"), then the newest other build ("fallback"). On Linux, when no such build exists, the
// distribution's own Chromium is accepted ("system").
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkarin::node_core {

struct ChromiumFound {
    std::string executablePath;
    std::string match;  //!< "exact", "fallback" or "system"
};

struct ChromiumSearch {
    std::string platform;                         //!< "linux", "darwin" or "win32"
    std::filesystem::path browsersPath;           //!< the automation library's browsers folder
    std::optional<std::string> expectedRevision;  //!< from the library's browsers.json, if readable
    //! Distribution builds tried last on Linux, in order.
    std::vector<std::filesystem::path> systemCandidates = {"/usr/bin/chromium", "/usr/bin/chromium-browser"};
};

//! The browsers folder: PLAYWRIGHT_BROWSERS_PATH when set and not "0", else the platform's cache
//! folder + "ms-playwright" (LOCALAPPDATA or ~/AppData/Local; ~/Library/Caches; XDG_CACHE_HOME or
//! ~/.cache).
std::filesystem::path browsersFolder(const std::string& platform, const std::string& home,
                                     const std::string& browsersPathEnv, const std::string& localAppData,
                                     const std::string& xdgCacheHome);

//! The `revision` of the "chromium" entry of a browsers.json text, if there is one.
std::optional<std::string> expectedChromiumRevision(const std::string& browsersJson);

std::optional<ChromiumFound> findChromium(const ChromiumSearch& search);

//! The managed policy files for the bot browser that exist (none outside Linux).
std::vector<std::string> chromiumPolicyFiles(const std::string& platform,
                                             const std::filesystem::path& root = "/");

}  // namespace velkarin::node_core

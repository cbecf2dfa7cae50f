/*
 * Locates the Chromium executable that bots drive. It derives the automation library's browsers
 * folder from per-platform cache locations and reads the expected revision from browsers.json
 * text. It then scans the chromium-<digits> folders, expected revision first and then newest,
 * trying per-platform relative executable paths. On Linux it finally tries executable system
 * paths. Separately, it lists which managed policy files exist under a root.
 */
#include "chromium.hpp"

#include <unistd.h>

#include <algorithm>

#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;

namespace {
// These are relative paths inside one chromium-<revision> folder, tried in order. Any platform
// other than win32 or darwin gets the Linux paths.
std::vector<std::string> candidatesFor(const std::string& platform) {
    if (platform == "win32") return {"chrome-win64/chrome.exe", "chrome-win/chrome.exe"};
    if (platform == "darwin") {
        return {"chrome-mac-arm64/Google Chrome for Testing.app/Contents/MacOS/Google Chrome for Testing",
                "chrome-mac-x64/Google Chrome for Testing.app/Contents/MacOS/Google Chrome for Testing",
                "chrome-mac/Chromium.app/Contents/MacOS/Chromium"};
    }
    return {"chrome-linux64/chrome", "chrome-linux/chrome"};
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    // The error_code overload means a missing or unreadable path counts as "not a file" instead of
    // throwing.
    return fs::is_regular_file(p, ec);
}

bool allDigits(std::string_view s) {
    // An empty text is not all digits, so a bare "chromium-" folder is skipped.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

//! Orders revision texts as numbers, highest first (digits only, so length decides first).
bool newerRevision(const std::string& a, const std::string& b) {
    // Example: "1200" sorts before "999" because it is longer; for equal lengths, text order
    // decides, so "1187" sorts before "1180".
    return a.size() != b.size() ? a.size() > b.size() : a > b;
}
}  // namespace

fs::path browsersFolder(const std::string& platform, const std::string& home,
                        const std::string& browsersPathEnv, const std::string& localAppData,
                        const std::string& xdgCacheHome) {
    // A value of "0" is treated like an unset variable and falls back to the cache folder.
    if (!browsersPathEnv.empty() && browsersPathEnv != "0") return browsersPathEnv;
    if (platform == "win32") {
        return (localAppData.empty() ? fs::path(home) / "AppData" / "Local" : fs::path(localAppData)) /
               "ms-playwright";
    }
    if (platform == "darwin") return fs::path(home) / "Library" / "Caches" / "ms-playwright";
    // Linux and any other platform land here.
    return (xdgCacheHome.empty() ? fs::path(home) / ".cache" : fs::path(xdgCacheHome)) / "ms-playwright";
}

std::optional<std::string> expectedChromiumRevision(const std::string& browsersJson) {
    auto parsed = common::parseJson(browsersJson);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto* browsers = parsed->as_object().if_contains("browsers");
    if (!browsers || !browsers->is_array()) return std::nullopt;
    for (const auto& entry : browsers->as_array()) {
        // Entries that are not objects, or whose name is missing or different, are skipped.
        if (!entry.is_object() || common::stringMember(entry.as_object(), "name") != "chromium") continue;
        auto revision = common::stringMember(entry.as_object(), "revision");
        // A non-numeric revision does not end the search; the next chromium entry is tried.
        if (revision && allDigits(*revision)) return std::string(*revision);
    }
    return std::nullopt;
}

std::optional<ChromiumFound> findChromium(const ChromiumSearch& search) {
    std::vector<std::string> revisions;
    std::error_code ec;
    // An iteration error, including a missing folder, stops the scan quietly and leaves fewer
    // revisions or none.
    for (fs::directory_iterator it(search.browsersPath, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // 9 is the length of "chromium-".
        if (name.starts_with("chromium-") && allDigits(std::string_view(name).substr(9)))
            revisions.push_back(name.substr(9));
    }
    std::sort(revisions.begin(), revisions.end(), newerRevision);
    if (search.expectedRevision) {
        auto expected = std::find(revisions.begin(), revisions.end(), *search.expectedRevision);
        // The rotate moves only the expected revision to the front and keeps the rest in order:
        // [1200, 1187, 1150] with 1150 expected gives [1150, 1200, 1187].
        if (expected != revisions.end()) std::rotate(revisions.begin(), expected, expected + 1);
    }
    for (const auto& revision : revisions) {
        for (const auto& candidate : candidatesFor(search.platform)) {
            const fs::path exe = search.browsersPath / ("chromium-" + revision) / candidate;
            if (!isFile(exe)) continue;
            // The first existing candidate wins. "exact" applies only when expectedRevision holds
            // this very revision; comparing against an empty optional is false.
            return ChromiumFound{exe.string(), revision == search.expectedRevision ? "exact" : "fallback"};
        }
    }
    if (search.platform == "linux") {
        for (const auto& exe : search.systemCandidates) {
            // System builds also need execute permission, checked with access(X_OK), which the
            // browsers-folder builds do not.
            if (isFile(exe) && ::access(exe.c_str(), X_OK) == 0) return ChromiumFound{exe.string(), "system"};
        }
    }
    return std::nullopt;
}

std::vector<std::string> chromiumPolicyFiles(const std::string& platform, const fs::path& root) {
    std::vector<std::string> found;
    if (platform != "linux") return found;
    for (const char* file : {"etc/chromium/policies/managed/velkarin-bots.json",
                             "etc/opt/chrome/policies/managed/velkarin-bots.json"}) {
        // Each relative path is joined under `root`, so the default "/" yields absolute paths.
        if (isFile(root / file)) found.push_back((root / file).string());
    }
    return found;
}

}  // namespace velkarin::node_core

// Finding the bots' Chromium in a browsers folder and on the system, and the policy files.
#include <gtest/gtest.h>

#include "bots/chromium.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;

// The expected revision wins only when its folder holds an executable; otherwise the newest usable
// revision wins, compared as a number, so 1200 beats 1100 and 999 even though "999" sorts last as
// text. Folder 1300 has no executable and is passed over, and neither chromium-x12 nor the firefox
// build counts. With no browsers folder, the first existing system candidate is used.
TEST(Chromium, PrefersTheExpectedRevisionThenTheNewestThenTheSystem) {
    testing::TempDir dir;
    const fs::path browsers = dir.path() / "ms-playwright";
    dir.write("ms-playwright/chromium-999/chrome-linux64/chrome", "", 0755);
    dir.write("ms-playwright/chromium-1200/chrome-linux/chrome", "", 0755);
    dir.write("ms-playwright/chromium-1100/chrome-linux64/chrome", "", 0755);
    dir.write("ms-playwright/chromium-1300/README", "");  // a build without an executable
    dir.write("ms-playwright/chromium-x12/chrome-linux64/chrome", "", 0755);
    dir.write("ms-playwright/firefox-1400/firefox/firefox", "", 0755);
    const auto system = dir.write("usr/bin/chromium", "", 0755);

    struct Case {
        std::optional<std::string> expected;
        fs::path browsersPath;
        std::string path, match;
    };
    const std::vector<Case> cases = {
        {"1100", browsers, (browsers / "chromium-1100/chrome-linux64/chrome").string(), "exact"},
        {"999", browsers, (browsers / "chromium-999/chrome-linux64/chrome").string(), "exact"},
        {std::nullopt, browsers, (browsers / "chromium-1200/chrome-linux/chrome").string(), "fallback"},
        {"1300", browsers, (browsers / "chromium-1200/chrome-linux/chrome").string(), "fallback"},
        {"1100", dir.path() / "missing", system.string(), "system"},
    };
    for (const auto& c : cases) {
        // Arguments in order: platform, browsers folder, expected revision, then system candidates
        // tried in order; here the first candidate does not exist, so the second one is found.
        auto found = findChromium({"linux", c.browsersPath, c.expected, {dir.path() / "none", system}});
        ASSERT_TRUE(found) << c.expected.value_or("-");
        EXPECT_EQ(found->executablePath, c.path);
        EXPECT_EQ(found->match, c.match);
    }
    // Elsewhere the system's browser does not count.
    EXPECT_FALSE(findChromium({"darwin", browsers, std::nullopt, {system}}));
    // A missing browsers folder with no existing system candidate gives nothing, even on Linux.
    EXPECT_FALSE(findChromium({"linux", dir.path() / "missing", std::nullopt, {dir.path() / "none"}}));
}

TEST(Chromium, BrowsersFolderAndExpectedRevision) {
    // Arguments after platform and home: a third value that is a path replaces the whole result,
    // while "0" leaves the default; a fourth value is a base folder on win32; a fifth replaces the
    // ".cache" base on Linux.
    EXPECT_EQ(browsersFolder("linux", "/h", "", "", ""), "/h/.cache/ms-playwright");
    EXPECT_EQ(browsersFolder("linux", "/h", "", "", "/x"), "/x/ms-playwright");
    EXPECT_EQ(browsersFolder("linux", "/h", "0", "", ""), "/h/.cache/ms-playwright");
    EXPECT_EQ(browsersFolder("linux", "/h", "/b", "", ""), "/b");
    EXPECT_EQ(browsersFolder("darwin", "/h", "", "", ""), "/h/Library/Caches/ms-playwright");
    EXPECT_EQ(browsersFolder("win32", "/h", "", "", ""), "/h/AppData/Local/ms-playwright");
    EXPECT_EQ(browsersFolder("win32", "/h", "", "C:/L", ""), "C:/L/ms-playwright");

    // The revision is read from the chromium entry, not the first entry, and a revision such as
    // "../x" is refused, as is text that is not JSON.
    EXPECT_EQ(expectedChromiumRevision(R"({"browsers":[{"name":"firefox","revision":"1"},)"
                                       R"({"name":"chromium","revision":"1187"}]})"),
              "1187");
    EXPECT_EQ(expectedChromiumRevision(R"({"browsers":[{"name":"chromium","revision":"../x"}]})"),
              std::nullopt);
    EXPECT_EQ(expectedChromiumRevision("not json"), std::nullopt);
}

TEST(Chromium, PolicyFilesAreNotedOnLinuxOnly) {
    testing::TempDir root;
    // Only policy files that exist are listed, so an empty root gives an empty list; on darwin the
    // list is empty even when the file exists.
    EXPECT_TRUE(chromiumPolicyFiles("linux", root.path()).empty());
    const auto file = root.write("etc/opt/chrome/policies/managed/velkarin-bots.json", "{}");
    EXPECT_EQ(chromiumPolicyFiles("linux", root.path()), std::vector<std::string>{file.string()});
    EXPECT_TRUE(chromiumPolicyFiles("darwin", root.path()).empty());
}

}  // namespace
}  // namespace velkarin::node_core

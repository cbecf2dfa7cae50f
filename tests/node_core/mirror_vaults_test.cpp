// Finding vaults from real obsidian.json files under a temporary home folder.
#include "mirror/mirror_vaults.hpp"

#include <gtest/gtest.h>

#include "mirror_support.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using velkarin::testing::TempDir;

// Each member is parsed from JSON text, so a test can also plant non-object members. The extra
// "frame" member is one the readers must tolerate.
std::string vaultsJson(const std::vector<std::pair<std::string, std::string>>& entries) {
    json::object vaults;
    for (const auto& [id, member] : entries) vaults[id] = common::parseJson(member).value();
    return common::stringifyJson(json::object{{"vaults", std::move(vaults)}, {"frame", true}});
}

// One location on macOS. On Windows APPDATA is used, falling back to AppData\Roaming under home.
// On Linux there are three candidates: the config folder, the Flatpak location and the Snap
// location.
TEST(MirrorVaultPlaces, EachPlatformsLocations) {
    const common::EnvMap none;
    EXPECT_EQ(obsidianConfigPaths("darwin", "/Users/ayse", none),
              std::vector<std::string>{"/Users/ayse/Library/Application Support/obsidian/obsidian.json"});
    EXPECT_EQ(obsidianConfigPaths("win32", "C:\\Users\\ayse", {{"APPDATA", "D:\\Roam"}}),
              std::vector<std::string>{"D:\\Roam\\obsidian\\obsidian.json"});
    EXPECT_EQ(obsidianConfigPaths("win32", "C:\\Users\\ayse", none),
              std::vector<std::string>{"C:\\Users\\ayse\\AppData\\Roaming\\obsidian\\obsidian.json"});
    const std::vector<std::string> linux = {
        "/home/a/.config/obsidian/obsidian.json",
        "/home/a/.var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json",
        "/home/a/snap/obsidian/current/.config/obsidian/obsidian.json"};
    EXPECT_EQ(obsidianConfigPaths("linux", "/home/a", none), linux);
    // A relative XDG_CONFIG_HOME is ignored, leaving home/.config; an absolute one replaces only
    // the first Linux candidate.
    EXPECT_EQ(obsidianConfigPaths("linux", "/home/a", {{"XDG_CONFIG_HOME", "relative/cfg"}}), linux);
    EXPECT_EQ(obsidianConfigPaths("linux", "/home/a", {{"XDG_CONFIG_HOME", "/xdg"}})[0],
              "/xdg/obsidian/obsidian.json");
}

// Of 7 entries, 4 survive: the relative path, the one with no path and the non-object are dropped.
// The open vault comes first, then alfa, Notlar and zeta by case-insensitive name. The name is the
// last segment after a trailing slash is trimmed, with backslashes splitting the Windows path.
TEST(MirrorVaultConfig, OpenFirstThenByNameSkippingRelativePaths) {
    const auto vaults = vaultsFromObsidianConfig(vaultsJson({
        {"1", R"({"path":"/v/zeta","ts":1})"},
        {"2", R"({"path":"/v/Beta/","open":true})"},
        {"3", R"({"path":"relative/vault"})"},
        {"4", R"({"path":"/v/alfa"})"},
        {"5", R"({"open":true})"},
        {"6", R"("not an object")"},
        {"7", R"({"path":"C:\\Users\\a\\Notlar","open":false})"},
    }));
    ASSERT_EQ(vaults.size(), 4u);
    EXPECT_EQ(vaults[0].name, "Beta");
    EXPECT_TRUE(vaults[0].open);
    EXPECT_EQ(vaults[1].name, "alfa");
    EXPECT_EQ(vaults[2].name, "Notlar");
    EXPECT_EQ(vaults[3].path, "/v/zeta");
    // Text that is not JSON, or "vaults" given as an array, yields no vaults instead of an error.
    EXPECT_TRUE(vaultsFromObsidianConfig("{not json").empty());
    EXPECT_TRUE(vaultsFromObsidianConfig(R"({"vaults":[]})").empty());
}

TEST(MirrorVaults, FoundUnderTheHomeFolderOnceEachAndOnlyWhenTheyExist) {
    TempDir home;
    const std::string h = home.path().string();
    fs::create_directories(home / "Notlar");
    fs::create_directories(home / "İş");
    fs::create_directories(home / "Flat");
    home.write("not-a-folder", "x");
    const common::EnvMap env{{"XDG_CONFIG_HOME", (home / "xdg").string()}};
    home.write("xdg/obsidian/obsidian.json", vaultsJson({{"a", R"({"path":")" + h + R"(/Notlar"})"},
                                                         {"b", R"({"path":")" + h + R"(/İş","open":true})"},
                                                         {"c", R"({"path":")" + h + R"(/missing"})"},
                                                         {"d", R"({"path":")" + h + R"(/not-a-folder"})"}}));
    // The Flatpak list repeats a vault (written with a trailing slash) and adds one.
    home.write(
        ".var/app/md.obsidian.Obsidian/config/obsidian/obsidian.json",
        vaultsJson({{"x", R"({"path":")" + h + R"(/Notlar/"})"}, {"y", R"({"path":")" + h + R"(/Flat"})"}}));
    home.write("snap/obsidian/current/.config/obsidian/obsidian.json", "this is not JSON");

    common::WorkerPool pool(2);
    // The host argument gives the home folder, the environment and the platform, so the XDG path
    // points into the temporary home.
    auto answer = test_support::runMirror(pool, json::object{{"op", "mirror_vaults"}}, {h, env, "linux"});
    ASSERT_TRUE(answer) << answer.message();
    // The missing and not-a-folder entries are dropped, the Flatpak copy of Notlar with a trailing
    // slash is not listed twice, and the broken Snap file is skipped. Flat comes after Notlar, so
    // each file's vaults are added in turn rather than sorted again across files.
    EXPECT_EQ(answer->at("vaults"),
              common::parseJson(R"([{"path":")" + h + R"(/İş","name":"İş","open":true},)" + R"({"path":")" +
                                h + R"(/Notlar","name":"Notlar","open":false},)" + R"({"path":")" + h +
                                R"(/Flat","name":"Flat","open":false}])")
                  .value());

    // No list anywhere: no vaults, and no failure.
    TempDir empty;
    // A home with no config file at all gives an empty list and success.
    auto none = test_support::runMirror(pool, json::object{{"op", "mirror_vaults"}},
                                        {empty.path().string(), {}, "linux"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->at("vaults").as_array().empty());
}

}  // namespace
}  // namespace velkarin::node_core

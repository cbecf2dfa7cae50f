/*
 * Tests settings-path resolution across platforms, saving the settings file without following
 * links and with mode 0600, resolving the run configuration in the order options, then settings,
 * then defaults, and reading numeric text strictly. Each test calls the functions directly,
 * without starting the program.
 */
#include "settings.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"

#include "run_config.hpp"

namespace velkarin::node {
namespace {

TEST(SettingsPaths, FollowThePlatformsConventions) {
    struct Case {
        PathInputs in;
        std::string dir, file;
    };
    // The PathInputs fields, by their use here, are platform, home, the Windows roaming folder,
    // the XDG config folder and an explicit settings file. An explicit file replaces only the
    // file, so the folder still follows XDG. Darwin ignores XDG, and win32 without a roaming
    // folder falls back to home/AppData/Roaming.
    const std::vector<Case> cases = {
        {{"linux", "/home/u", "", "", ""}, "/home/u/.config/velkarin", "/home/u/.config/velkarin/node.json"},
        {{"linux", "/home/u", "", "/x/cfg", ""}, "/x/cfg/velkarin", "/x/cfg/velkarin/node.json"},
        {{"linux", "/home/u", "", "/x/cfg", "/etc/n.json"}, "/x/cfg/velkarin", "/etc/n.json"},
        {{"darwin", "/Users/u", "", "/ignored", ""},
         "/Users/u/Library/Application Support/velkarin",
         "/Users/u/Library/Application Support/velkarin/node.json"},
        {{"win32", "/c/Users/u", "/c/Users/u/AppData/Roaming", "", ""},
         "/c/Users/u/AppData/Roaming/velkarin",
         "/c/Users/u/AppData/Roaming/velkarin/node.json"},
        {{"win32", "/c/Users/u", "", "", ""},
         "/c/Users/u/AppData/Roaming/velkarin",
         "/c/Users/u/AppData/Roaming/velkarin/node.json"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(configDir(c.in).string(), c.dir) << c.in.platform;
        EXPECT_EQ(configFile(c.in).string(), c.file) << c.in.platform;
    }
    EXPECT_EQ(defaultWorkRoot("/home/u").string(), "/home/u/velkarin/work");
}

// A symbolic link sits at the pid-based temporary name next to the target. Saving must leave it in
// place, leave the file it points to unchanged, write the target with mode 0600 and leave no
// temporary file behind.
TEST(SaveSettings, ReplacesTheFileWithoutFollowingAPlantedLink) {
    testing::TempDir dir;
    const auto file = dir / "cfg/node.json";
    const auto elsewhere = dir.write("elsewhere.txt", "untouched");
    std::filesystem::create_directories(file.parent_path());
    // A link waiting under the name a temporary file of this process would once have had.
    auto planted = file;
    // For example, with pid 4242 the name is node.json.4242.tmp.
    planted += "." + std::to_string(::getpid()) + ".tmp";
    std::filesystem::create_symlink(elsewhere, planted);

    const common::json::object settings{
        {"panelUrl", "https://p.example"}, {"deviceId", "d1"}, {"token", "gizli"}};
    ASSERT_TRUE(saveSettings(file, settings).ok());
    EXPECT_EQ(*common::readWholeFile(elsewhere), "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
    // The file holds the pretty-printed JSON followed by one newline.
    EXPECT_EQ(*common::readWholeFile(file), common::stringifyJsonPretty(settings) + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing but the settings file and the planted link is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 2);
}

NodeSettings settingsWith(const std::string& extra) {
    // extra is spliced in before the closing brace, so any non-empty value must start with a
    // comma.
    auto v = common::parseJson(R"({"panelUrl":"p","deviceId":"d","token":"t")" + extra + "}");
    return NodeSettings{"p", "d", "t", v->as_object()};
}

RunConfig resolved(const std::vector<std::string>& args, const std::string& extra) {
    auto options =
        parseOptions(args, {{"work-root"}, {"max-turns"}, {"cards-dir"}, {"allow-terminal", true}});
    EXPECT_TRUE(options.ok());
    // "/cwd" is the base for relative work roots, and "/home/u" gives the default work root.
    auto r = resolveRunConfig(*options, settingsWith(extra), "/cwd", "/home/u");
    EXPECT_TRUE(std::holds_alternative<RunConfig>(r));
    return std::get<RunConfig>(r);
}

TEST(RunConfig, OptionsWinOverSettingsWhichWinOverDefaults) {
    auto defaults = resolved({}, "");
    EXPECT_EQ(defaults.workRoot, "/home/u/velkarin/work");
    EXPECT_EQ(defaults.maxTurns, 2);
    EXPECT_FALSE(defaults.cardsDir);
    EXPECT_FALSE(defaults.allowTerminal);

    auto fromSettings =
        resolved({}, R"(,"workRoot":"/srv/w","maxTurns":16,"cardsDir":"/cards","allowTerminal":true)");
    EXPECT_EQ(fromSettings.workRoot, "/srv/w");
    EXPECT_EQ(fromSettings.maxTurns, 16);
    EXPECT_EQ(fromSettings.cardsDir, "/cards");
    EXPECT_TRUE(fromSettings.allowTerminal);

    // The relative "rel/w/" is joined to /cwd and loses its trailing slash, " 3 " is read as 3
    // despite the spaces, and cards-dir stays the relative "c" because it is not joined to /cwd.
    // The options also override a work root and turn on allowTerminal, which the settings had set
    // to false.
    auto fromOptions =
        resolved({"--work-root", "rel/w/", "--max-turns", " 3 ", "--cards-dir", "c", "--allow-terminal"},
                 R"(,"workRoot":"/srv/w","maxTurns":16,"allowTerminal":false)");
    EXPECT_EQ(fromOptions.workRoot, "/cwd/rel/w");
    EXPECT_EQ(fromOptions.maxTurns, 3);
    EXPECT_EQ(fromOptions.cardsDir, "c");
    EXPECT_TRUE(fromOptions.allowTerminal);

    // Null settings take their defaults; a numeric text counts as its number.
    auto nulls = resolved({}, R"(,"workRoot":null,"maxTurns":null,"allowTerminal":null)");
    EXPECT_EQ(nulls.maxTurns, 2);
    EXPECT_EQ(resolved({}, R"(,"maxTurns":"5")").maxTurns, 5);
    // "../up" is resolved against /cwd and normalised, giving /up.
    EXPECT_EQ(resolved({"--work-root", "../up"}, "").workRoot, "/up");
}

// Blank text counts as 0 and surrounding whitespace is ignored. Decimals, signs and exponents are
// accepted, while hex, inf, nan, words and two numbers separated by a space give no value.
TEST(TextAsNumber, ReadsPlainDecimalLiteralsOnly) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const std::vector<Case> cases = {{"4", 4},
                                     {" 4\t", 4},
                                     {"", 0},
                                     {"  ", 0},
                                     {"2.5", 2.5},
                                     {"1e1", 10},
                                     {"-3", -3},
                                     {"abc", std::nullopt},
                                     {"0x10", std::nullopt},
                                     {"inf", std::nullopt},
                                     {"nan", std::nullopt},
                                     {"1 2", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(textAsNumber(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace velkarin::node

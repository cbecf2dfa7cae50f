/*
 * Tests the per-agent home: agentProfileText renders a profile whose tool list and prompt follow
 * the profile name, the open tool groups and the device level. agyDeniedTools builds the ordered
 * deny list that prepareAgyHome turns into a hook matcher. The fixture fakes a user home holding a
 * sign-in folder, an id file, settings and hooks. Each test prepares the overlay with adjusted
 * options, then checks the files, links and permission bits left on disk. Some tests prepare
 * twice, checking that a second run reuses the overlay, rewrites generated files and removes files
 * the options no longer ask for.
 */
#include "agents/agy_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "hooks/hook_builders.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using protocol::DeviceLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using velkarin::testing::fileMode;
using velkarin::testing::TempDir;

using velkarin::testing::readFile;

// A parse failure is recorded as a failure naming the path and yields a null value, so the
// caller's comparison fails too instead of dereferencing an error result.
json::value readJson(const fs::path& path) {
    auto value = common::parseJson(readFile(path));
    EXPECT_TRUE(value.ok()) << path;
    return value.ok() ? *value : json::value();
}

// The "karar" profile gets an empty tool list and no inheritMcp line even when groups are open,
// and its prompt names no working folder.
TEST(AgentProfileText, DecisionProfileHasNoTools) {
    EXPECT_EQ(
        agentProfileText("karar", "/w/atlas", std::vector<std::string>{"web"}, DeviceLevel::Auto),
        "---\n"
        "name: karar\n"
        "description: Ruze karar turu. Araç kullanmaz; bağlam paketini okuyup istenen biçimde cevap verir.\n"
        "tools: []\n"
        "mainAgent: true\n"
        "subagent: false\n"
        "---\n"
        "Sen bir ofis ajanısın. Araç kullanma. Kullanıcı mesajındaki bağlam paketini oku ve paketin son "
        "bölümünde istenen biçimde cevap ver.\n");
}

// With Auto and groups web, browser and image, the list is the file tools and run_command, then
// search_web, read_url_content and generate_image, with finish always last; "browser" adds no
// entry. The prompt names the cwd and the "office" MCP server.
TEST(AgentProfileText, WorkProfileGetsGroupToolsBeforeFinishAndTheWorkingFolder) {
    EXPECT_EQ(
        agentProfileText("is", "/w/atlas", std::vector<std::string>{"web", "browser", "image"},
                         DeviceLevel::Auto),
        "---\n"
        "name: is\n"
        "description: Ruze iş turu. Dosya, komut ve ofis MCP araçlarıyla görev paketindeki işi yapar.\n"
        "tools:\n"
        "  - view_file\n"
        "  - list_dir\n"
        "  - find_by_name\n"
        "  - grep_search\n"
        "  - replace_file_content\n"
        "  - multi_replace_file_content\n"
        "  - write_to_file\n"
        "  - run_command\n"
        "  - search_web\n"
        "  - read_url_content\n"
        "  - generate_image\n"
        "  - finish\n"
        "inheritMcp: true\n"
        "mainAgent: true\n"
        "subagent: false\n"
        "---\n"
        "Sen bir ofis ajanısın. Kullanıcı mesajındaki görev paketini izle. Çalışma alanın /w/atlas. Ruze "
        "araçları \"office\" MCP sunucusunda; call_mcp_tool ile çağır. İş bitince paketin son bölümünde "
        "istenen biçimde cevap ver.\n");
}

// Read level leaves only the four reading tools; "is_uzman" adds invoke_subagent before finish and
// swaps in the chief prompt about opening specialists from the package's cards.
TEST(AgentProfileText, LevelTakesToolsAway) {
    const auto chief = agentProfileText("is_uzman", "/w/atlas", {}, DeviceLevel::Read);
    ASSERT_TRUE(chief);
    EXPECT_NE(chief->find("tools:\n  - view_file\n  - list_dir\n  - find_by_name\n  - grep_search\n"
                          "  - invoke_subagent\n  - finish\ninheritMcp: true\n"),
              std::string::npos)
        << *chief;
    EXPECT_NE(chief->find("Sen bir ofis şefisin."), std::string::npos);
    EXPECT_NE(
        chief->find("Paketteki \"Uzman kartların\" listesindeki uzmanları invoke_subagent ile açabilirsin "
                    "(TypeName = kart kimliği)."),
        std::string::npos);

    // Approve keeps the writing tools but drops run_command, so write_to_file is followed directly
    // by finish.
    const auto approve = agentProfileText("is", "/w", {}, DeviceLevel::Approve);
    ASSERT_TRUE(approve);
    EXPECT_EQ(approve->find("run_command"), std::string::npos);
    EXPECT_NE(approve->find("  - write_to_file\n  - finish\n"), std::string::npos);

    // An unknown profile name gives an empty result, which callers must test before dereferencing.
    EXPECT_FALSE(agentProfileText("baska", "/w", {}, DeviceLevel::Auto));
}

TEST(AgyDeniedTools, GroupsSpecialistsAndLevels) {
    const std::vector<std::string> none;
    // With no groups, false and Auto, the list is exactly the base set, so Auto denies nothing
    // extra.
    EXPECT_THAT(agyDeniedTools(none, false, DeviceLevel::Auto), ElementsAreArray(AGY_BASE_DENIED_TOOLS));
    // With image closed, generate_image follows ask_question, and Approve then appends
    // run_command; no web tool is denied here.
    EXPECT_THAT(agyDeniedTools(std::vector<std::string>{"web", "browser"}, true, DeviceLevel::Approve),
                ElementsAre("schedule", "manage_inbox", "send_message", "manage_task", "define_subagent",
                            "manage_subagents", "ask_permission", "ask_custom_permission", "ask_question",
                            "generate_image", "run_command"));
    // Under Read the list ends with ask_question followed by the three file-writing tools and
    // run_command.
    const auto read = agyDeniedTools(std::vector<std::string>{"image"}, false, DeviceLevel::Read);
    EXPECT_THAT(std::vector<std::string>(read.end() - 5, read.end()),
                ElementsAre("ask_question", "write_to_file", "replace_file_content",
                            "multi_replace_file_content", "run_command"));
}

// A work root with a user home whose ~/.gemini holds a sign-in and some history.
class AgyHomeTest : public ::testing::Test {
  protected:
    // Declared before workRoot and userHome, whose initialisers use it; members initialise in
    // declaration order.
    TempDir root;
    fs::path workRoot = root / "work";
    fs::path userHome = root / "home";

    // Telemetry is on in the user's settings so the tests can see the overlay write its own value
    // instead of copying this one.
    void SetUp() override {
        root.write("home/.gemini/antigravity-cli/antigravity-oauth-token", "tok");
        root.write("home/.gemini/installation_id", "id-1");
        root.write("home/.gemini/settings.json", R"({"enableTelemetry":true})");
        root.write("home/.gemini/config/hooks.json", "{}");
    }

    // Approve level and a cwd inside the work root; tests copy this and change single fields.
    AgyHomeOptions options() const {
        AgyHomeOptions o;
        o.workRoot = workRoot;
        o.agentId = "atlas";
        o.userHome = userHome;
        o.cwd = workRoot / "atlas";
        o.execPath = "/opt/velkarin/velkarin-node";
        o.platform = "linux";
        o.level = DeviceLevel::Approve;
        return o;
    }

    // A failed prepare is reported with its message and returns an empty AgyHome, so later checks
    // fail rather than reading an error result.
    AgyHome prepare(const AgyHomeOptions& o) {
        auto home = prepareAgyHome(o);
        EXPECT_TRUE(home.ok()) << (home.ok() ? "" : home.message());
        return home.ok() ? *home : AgyHome{};
    }
};

// The overlay sits at <workRoot>/.velkarin/agy-home/<agentId>, and both it and its config folder
// are private (0700).
TEST_F(AgyHomeTest, OverlayLinksTheUserLoginButKeepsItsOwnConfiguration) {
    const AgyHome home = prepare(options());
    EXPECT_EQ(home.home, workRoot / ".velkarin/agy-home/atlas");
    EXPECT_EQ(home.gemini, home.home / ".gemini");
    EXPECT_EQ(fileMode(home.gemini / "config"), 0700);
    EXPECT_EQ(fileMode(home.gemini), 0700);

    // The sign-in folder and id file are absolute links into the user's folder, so the token is
    // read through the link; config and settings are real entries the overlay owns.
    EXPECT_TRUE(fs::is_symlink(home.gemini / "antigravity-cli"));
    EXPECT_EQ(fs::read_symlink(home.gemini / "antigravity-cli"), userHome / ".gemini/antigravity-cli");
    EXPECT_EQ(readFile(home.gemini / "antigravity-cli/antigravity-oauth-token"), "tok");
    EXPECT_TRUE(fs::is_symlink(home.gemini / "installation_id"));
    EXPECT_FALSE(fs::is_symlink(home.gemini / "config"));
    EXPECT_FALSE(fs::is_symlink(home.gemini / "settings.json"));

    // Settings are regenerated with telemetry off at 0644; without an office server no MCP config
    // path is returned and no file exists.
    EXPECT_EQ(readJson(home.gemini / "settings.json"), json::parse(R"({"enableTelemetry":false})"));
    EXPECT_EQ(fileMode(home.gemini / "settings.json"), 0644);
    EXPECT_FALSE(home.mcpConfig);
    EXPECT_FALSE(fs::exists(home.gemini / "config/mcp_config.json"));
}

TEST_F(AgyHomeTest, GateRefusesClosedBuiltInToolsThroughTheDenyHook) {
    AgyHomeOptions o = options();
    o.builtins = {"web"};
    const AgyHome home = prepare(o);
    const fs::path config = home.gemini / "config";
    const fs::path deny = config / "office-deny-hook";
    // Mode 0644 carries no execute bit; the hook entry runs the file through the command
    // formatAgyHookCommand builds from execPath.
    EXPECT_EQ(readFile(deny), buildDenyHookFile());
    EXPECT_EQ(fileMode(deny), 0644);

    // Joins names with "|" and no leading separator, e.g. {"a","b"} gives "a|b".
    std::string matcher;
    for (const auto& tool : agyDeniedTools(o.builtins, false, DeviceLevel::Approve)) {
        matcher += (matcher.empty() ? "" : "|") + tool;
    }
    // One PreToolUse entry under "office-tool-gate", with a five-second timeout.
    const json::value expected = {
        {"office-tool-gate",
         {{"PreToolUse",
           json::array{{{"matcher", matcher},
                        {"hooks", json::array{{{"type", "command"},
                                               {"command", formatAgyHookCommand(o.execPath, deny)},
                                               {"timeout", 5}}}}}}}}}};
    EXPECT_EQ(readJson(config / "hooks.json"), expected);
    EXPECT_EQ(fileMode(config / "hooks.json"), 0644);
    // With web open search_web is not matched, while run_command, denied at Approve, appears after
    // an earlier name.
    EXPECT_EQ(matcher.find("search_web"), std::string::npos);
    EXPECT_NE(matcher.find("|run_command"), std::string::npos);
    // No hook settings in the options means no hookify scripts.
    EXPECT_FALSE(fs::exists(config / "office-hookify-pre"));
}

TEST_F(AgyHomeTest, HookifyHooksAndAgentProfile) {
    AgyHomeOptions o = options();
    // Setting hooks with the Strict profile makes prepare write both pre and post scripts from
    // buildCliHookScript.
    o.hooks = HookSettings{};
    o.hooks->profile = HookProfile::Strict;
    o.agentProfile = "is";
    const AgyHome home = prepare(o);
    const fs::path config = home.gemini / "config";
    const fs::path pre = config / "office-hookify-pre";
    const fs::path post = config / "office-hookify-post";
    EXPECT_EQ(readFile(pre), buildCliHookScript(*o.hooks, HookPhase::Pre));
    EXPECT_EQ(readFile(post), buildCliHookScript(*o.hooks, HookPhase::Post));
    EXPECT_EQ(fileMode(pre), 0644);

    // The hookify entries sit beside the tool gate in the same hooks.json rather than replacing
    // it.
    const json::value hooks = readJson(config / "hooks.json");
    EXPECT_EQ(hooks.at("office-hookify"),
              json::value(buildAgyHookifyEntries(formatAgyHookCommand(o.execPath, pre),
                                                 formatAgyHookCommand(o.execPath, post))));
    EXPECT_TRUE(hooks.as_object().contains("office-tool-gate"));

    // The profile file is named after the profile and rendered with the cwd, the options' level
    // and no groups, since builtins is empty.
    EXPECT_EQ(readFile(config / "agents/is.md"), *agentProfileText("is", o.cwd, {}, DeviceLevel::Approve));
    EXPECT_EQ(fileMode(config / "agents/is.md"), 0644);
}

TEST_F(AgyHomeTest, OfficeServerFileIsPrivateAndGoesWhenTheServerDoes) {
    AgyHomeOptions o = options();
    o.office = OfficeServer{"http://127.0.0.1:4000/mcp", "tur-token"};
    const AgyHome home = prepare(o);
    // An office server yields an MCP config path that the caller receives.
    ASSERT_TRUE(home.mcpConfig);
    EXPECT_EQ(*home.mcpConfig, home.gemini / "config/mcp_config.json");
    EXPECT_EQ(readFile(*home.mcpConfig),
              "{\n"
              "  \"mcpServers\": {\n"
              "    \"office\": {\n"
              "      \"serverUrl\": \"http://127.0.0.1:4000/mcp\",\n"
              "      \"headers\": {\n"
              "        \"Authorization\": \"Bearer tur-token\"\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "}\n");
    // Private (0600) because the file carries the bearer token.
    EXPECT_EQ(fileMode(*home.mcpConfig), 0600);

    // Preparing again without an office server deletes the file, so the token does not outlive the
    // server.
    const AgyHome again = prepare(options());
    EXPECT_FALSE(again.mcpConfig);
    EXPECT_FALSE(fs::exists(home.gemini / "config/mcp_config.json"));
}

TEST_F(AgyHomeTest, ReuseKeepsExistingEntriesAndRewritesFiles) {
    const AgyHome first = prepare(options());
    // An entry the overlay already has is left alone, even when the user has one of that name.
    root.write("home/.gemini/oauth_creds.json", "user");
    root.write("work/.velkarin/agy-home/atlas/.gemini/oauth_creds.json", "overlay");
    // Settings are corrupted to non-JSON at 0666; the next prepare must restore the content and
    // the 0644 mode.
    ASSERT_TRUE(common::writeFileWithMode(first.gemini / "settings.json", "bozuk", 0666).ok());
    prepare(options());
    EXPECT_EQ(readFile(first.gemini / "oauth_creds.json"), "overlay");
    EXPECT_FALSE(fs::is_symlink(first.gemini / "oauth_creds.json"));
    EXPECT_EQ(readJson(first.gemini / "settings.json"), json::parse(R"({"enableTelemetry":false})"));
    EXPECT_EQ(fileMode(first.gemini / "settings.json"), 0644);
}

TEST_F(AgyHomeTest, APlantedLinkIsReplacedNotFollowed) {
    // An agent replaced the overlay's config folder by a link to a folder of its choosing.
    root.write("elsewhere/keep.txt", "x");
    // Plants a directory link where the overlay's config folder belongs, before the first prepare.
    const fs::path gemini = workRoot / ".velkarin/agy-home/atlas/.gemini";
    fs::create_directories(gemini);
    fs::create_directory_symlink(root / "elsewhere", gemini / "config");
    AgyHomeOptions o = options();
    o.office = OfficeServer{"http://127.0.0.1:4000/mcp", "tur-token"};
    prepare(o);
    // Prepare replaces the link with a real folder, writes nothing into the link's target and
    // leaves the target's own files in place.
    EXPECT_FALSE(fs::is_symlink(gemini / "config"));
    EXPECT_TRUE(fs::exists(gemini / "config/hooks.json"));
    EXPECT_FALSE(fs::exists(root / "elsewhere/hooks.json"));
    EXPECT_FALSE(fs::exists(root / "elsewhere/mcp_config.json"));
    EXPECT_EQ(readFile(root / "elsewhere/keep.txt"), "x");
}

TEST_F(AgyHomeTest, MissingUserFolderMeansNoLinks) {
    AgyHomeOptions o = options();
    // A user home that does not exist leaves only the overlay's own config folder and settings
    // file.
    o.userHome = root / "nobody";
    const AgyHome home = prepare(o);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.gemini))
        names.push_back(entry.path().filename().string());
    // directory_iterator order is unspecified, so names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("config", "settings.json"));
}

}  // namespace
}  // namespace velkarin::node_core

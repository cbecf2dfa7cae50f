/*
 * Tests the settings layer: parse_desktop_settings reading the desktop's JSON,
 * desktop_settings_text and node_settings_text writing it and the node's config, write_node_config
 * and write_config_json placing files on disk, and load_config and save_config moving the token
 * between the settings file and a TokenVault. MemoryVault stands in for the vault, counting reads
 * and stores and able to refuse them, so the tests can check when the vault is touched and that a
 * refusal leaves the file as it was.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "settings/settings_file.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::desktop {
namespace {

using velkarin::testing::readFileOr;

using testing::MemoryVault;
using velkarin::testing::fileMode;
using velkarin::testing::TempDir;

TEST(DesktopSettings, UnreadableTextsGiveNoRecord) {
    // Each text is rejected whole: not a JSON object, a top-level key repeated even with the same
    // value, a known key of the wrong type, max_turns outside 0 to 4294967295 or not an integer,
    // or text after the object.
    const char* cases[] = {
        "",
        "not json",
        "[1,2]",
        "\"text\"",
        R"({"panel_url":"http://a","panel_url":"http://b"})",
        R"({"device_id":"a","other":1,"device_id":"a"})",
        R"({"panel_url":5})",
        R"({"token":true})",
        R"({"allow_terminal":"yes"})",
        R"({"token_in_keyring":1})",
        R"({"max_turns":-1})",
        R"({"max_turns":4294967296})",
        R"({"max_turns":100000000000000000000})",
        R"({"max_turns":2.5})",
        R"({"max_turns":"3"})",
        R"({"work_root":["a"]})",
        R"({"panel_url":"x"} trailing)",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_desktop_settings(text)) << text;
}

TEST(DesktopSettings, ReadsKnownKeysAndIgnoresOthers) {
    // Unknown keys are skipped whatever they hold, including a repeated key inside a nested
    // object, so the duplicate rule applies to the top level only; null reads as absent, and
    // 4294967295 is the largest max_turns accepted.
    auto c = parse_desktop_settings(
        R"({"panel_url":"https://p","device_id":"d","token":"t","token_in_keyring":false,"open_at_login":true,)"
        R"("allow_terminal":null,"work_root":"/w","max_turns":4294967295,"extra":{"x":[1,{"y":2}]},)"
        R"("nested":{"a":1,"a":2}})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->panel_url, "https://p");
    EXPECT_EQ(c->device_id, "d");
    EXPECT_EQ(c->token, "t");
    EXPECT_EQ(c->token_in_keyring, false);
    EXPECT_EQ(c->open_at_login, true);
    EXPECT_FALSE(c->allow_terminal);
    EXPECT_EQ(c->work_root, "/w");
    EXPECT_EQ(c->max_turns, 4294967295u);
}

TEST(DesktopSettings, WrittenFormatIsPrettyOrderedAndTokenless) {
    AppConfig c;
    c.panel_url = "https://panel.example.com";
    c.device_id = "dev_9";
    c.token = "secret";
    c.allow_terminal = true;
    c.max_turns = 3;
    // Keys come in a fixed order with two-space indenting, unset optional fields are written as
    // null, and the token is never written.
    EXPECT_EQ(desktop_settings_text(c),
              "{\n  \"panel_url\": \"https://panel.example.com\",\n  \"device_id\": \"dev_9\",\n"
              "  \"token_in_keyring\": null,\n  \"open_at_login\": null,\n  \"allow_terminal\": true,\n"
              "  \"work_root\": null,\n  \"max_turns\": 3\n}");
}

TEST(NodeSettings, OneSortedLineWithDefaults) {
    AppConfig c;
    c.panel_url = "http://127.0.0.1:5";
    c.device_id = "dev_1";
    c.token = "tök\"en";
    // The node's file is one line with camelCase keys in alphabetical order; allowTerminal
    // defaults to false while maxTurns and workRoot default to null, and the token's quote is
    // escaped while its non-ASCII letter is kept as is.
    EXPECT_EQ(node_settings_text(c),
              R"({"allowTerminal":false,"deviceId":"dev_1","maxTurns":null,"panelUrl":"http://127.0.0.1:5",)"
              R"("token":"tök\"en","workRoot":null})");
    c.max_turns = 3;
    c.allow_terminal = true;
    c.work_root = "/home/u/work";
    EXPECT_EQ(node_settings_text(c),
              R"({"allowTerminal":true,"deviceId":"dev_1","maxTurns":3,"panelUrl":"http://127.0.0.1:5",)"
              R"("token":"tök\"en","workRoot":"/home/u/work"})");
}

TEST(NodeSettings, WrittenOwnerOnlyEvenOverAnOpenFile) {
    TempDir dir;
    const auto path = dir / "cfg/dugum.json";
    // An existing file with mode 0644 must end up 0600, so the mode is not inherited from the file
    // being replaced.
    dir.write("cfg/dugum.json", "old", 0644);
    AppConfig c;
    c.panel_url = "http://p";
    c.device_id = "d";
    c.token = "t";
    ASSERT_TRUE(write_node_config(path, c));
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(readFileOr(path, "<unreadable>"), node_settings_text(c));
}

TEST(LoadConfig, MovesAPlainTokenIntoTheVaultOnce) {
    TempDir dir;
    const auto path = dir / "ayarlar.json";
    dir.write("ayarlar.json", R"({"panel_url":"http://p","device_id":"d","token":" tok\n"})");
    MemoryVault vault;
    const AppConfig c = load_config(path, vault);
    EXPECT_EQ(c.token, " tok\n");
    EXPECT_EQ(c.token_in_keyring, true);
    // MemoryVault keys tokens by the settings folder, the parent of the file, and the surrounding
    // blanks of the token are kept unchanged.
    EXPECT_EQ(vault.tokens[dir.path().string()], " tok\n");
    const auto written = parse_desktop_settings(readFileOr(path, "<unreadable>"));
    ASSERT_TRUE(written);
    EXPECT_FALSE(written->token);
    EXPECT_EQ(written->token_in_keyring, true);
    // No occurrence of "tok" comes before the token_in_keyring key, which the written order places
    // after panel_url and device_id.
    EXPECT_EQ(readFileOr(path, "<unreadable>").find("tok"),
              readFileOr(path, "<unreadable>").find("token_in_keyring"));

    // The next start reads the token from the vault.
    const AppConfig again = load_config(path, vault);
    EXPECT_EQ(again.token, " tok\n");
    EXPECT_EQ(vault.stores, 1);
}

TEST(LoadConfig, RefusedVaultKeepsTheFileAsItIs) {
    TempDir dir;
    const std::string text = R"({"panel_url":"http://p","token":"tok"})";
    const auto path = dir.write("ayarlar.json", text);
    MemoryVault vault;
    vault.refuse = true;
    const AppConfig c = load_config(path, vault);
    EXPECT_EQ(c.token, "tok");
    EXPECT_FALSE(c.token_in_keyring);
    // When the vault refuses, the token stays in memory with the flag unset and the file is
    // byte-for-byte what it was.
    EXPECT_EQ(readFileOr(path, "<unreadable>"), text);
}

TEST(LoadConfig, BlankTokenStaysInMemoryOnly) {
    TempDir dir;
    const auto path = dir.write("ayarlar.json", R"({"token":"   "})");
    MemoryVault vault;
    EXPECT_EQ(load_config(path, vault).token, "   ");
    // A token of only blanks is not moved into the vault.
    EXPECT_EQ(vault.stores, 0);
}

TEST(LoadConfig, InvalidFilesAreEmptyAndUntouched) {
    TempDir dir;
    MemoryVault vault;
    // A broken object, a repeated key and a max_turns too large each give the default record and
    // leave the file untouched; a missing file also gives the default, and the vault is never
    // written.
    for (const std::string text :
         {"{", R"({"panel_url":"a","panel_url":"a","token":"t"})", R"({"max_turns":1e30})"}) {
        const auto path = dir.write("ayarlar.json", text);
        EXPECT_EQ(load_config(path, vault), AppConfig{}) << text;
        EXPECT_EQ(readFileOr(path, "<unreadable>"), text);
    }
    EXPECT_EQ(load_config(dir / "missing.json", vault), AppConfig{});
    EXPECT_EQ(vault.stores, 0);
}

TEST(LoadConfig, KeyringFlagWithoutStoredTokenLeavesItAbsent) {
    TempDir dir;
    const auto path = dir.write("ayarlar.json", R"({"panel_url":"http://p","token_in_keyring":true})");
    MemoryVault vault;
    const AppConfig c = load_config(path, vault);
    EXPECT_FALSE(c.token);
    // The flag makes load_config ask the vault once; finding nothing, it leaves the token unset.
    EXPECT_EQ(vault.reads, 1);
}

TEST(SaveConfig, StoresTheTokenThenWritesTheFlag) {
    TempDir dir;
    const auto path = dir / "cfg/ayarlar.json";
    MemoryVault vault;
    AppConfig c;
    c.panel_url = "http://p";
    c.token = "tok";
    ASSERT_TRUE(save_config(path, c, vault));
    EXPECT_FALSE(c.token_in_keyring);  // the caller's record is unchanged
    // The vault entry is keyed by the cfg folder, which save_config created with mode 0700.
    EXPECT_EQ(vault.tokens[(dir / "cfg").string()], "tok");
    EXPECT_EQ(parse_desktop_settings(readFileOr(path, "<unreadable>"))->token_in_keyring, true);
    EXPECT_EQ(fileMode(dir / "cfg"), 0700);
}

TEST(SaveConfig, RefusalWritesNothing) {
    TempDir dir;
    const auto path = dir.write("ayarlar.json", "previous");
    MemoryVault vault;
    vault.refuse = true;
    AppConfig c;
    c.token = "tok";
    const auto saved = save_config(path, c, vault);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.message(), "refused");
    // The vault is written before the file, so its refusal message is returned and the previous
    // file stays.
    EXPECT_EQ(readFileOr(path, "<unreadable>"), "previous");
}

TEST(SaveConfig, WithoutTokenKeepsTheFlagAndSkipsTheVault) {
    TempDir dir;
    const auto path = dir / "ayarlar.json";
    MemoryVault vault;
    AppConfig c;
    c.token_in_keyring = true;
    c.token = "";
    // An empty token is not stored, and the flag already set is written as it was.
    ASSERT_TRUE(save_config(path, c, vault));
    EXPECT_EQ(vault.stores, 0);
    EXPECT_EQ(parse_desktop_settings(readFileOr(path, "<unreadable>"))->token_in_keyring, true);
}

TEST(SaveConfig, RepeatedKeyFileIsReplacedByTheNextSave) {
    TempDir dir;
    const auto path = dir.write("ayarlar.json", R"({"device_id":"a","device_id":"b"})");
    MemoryVault vault;
    AppConfig c = load_config(path, vault);
    c.allow_terminal = false;
    // The file with a repeated key loads as the default record; saving writes a valid file over
    // it.
    ASSERT_TRUE(save_config(path, c, vault));
    EXPECT_EQ(parse_desktop_settings(readFileOr(path, "<unreadable>"))->allow_terminal, false);
}

TEST(WriteConfig, FolderThatIsAFileOrReadOnlyFails) {
    TempDir dir;
    dir.write("file", "x");
    const auto blocked = write_config_json(dir / "file/ayarlar.json", AppConfig{});
    ASSERT_FALSE(blocked);
    // The message carries the system's error text for a path that runs through a regular file.
    EXPECT_NE(blocked.message().find("Not a directory"), std::string::npos) << blocked.message();

    // root ignores the folder's missing write permission, so the read-only half cannot fail there.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    std::filesystem::create_directory(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0500);
    EXPECT_FALSE(write_config_json(dir / "ro/ayarlar.json", AppConfig{}));
    // The failed write leaves no file at the target path.
    EXPECT_FALSE(std::filesystem::exists(dir / "ro/ayarlar.json"));
}

}  // namespace
}  // namespace velkarin::desktop

// write_file: new files, overwrite rules, and the protection of existing linter configurations,
// also when a symbolic link leads to one.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "device_actions_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using velkarin::testing::fileMode;

// Reads the whole file in binary mode, so the comparisons are byte-exact with no newline
// translation. A file that cannot be opened yields an empty string rather than throwing.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Adds only a builder for write_file parameters; the actions and the home folder come from
// DeviceActionTest.
class WriteFile : public test_support::DeviceActionTest {
  protected:
    // The overwrite member is set only when a value is given. This lets a test tell an absent flag
    // from an explicit false, and both must be refused alike for an existing file.
    json::object write(const std::string& path, const std::string& content,
                       std::optional<bool> overwrite = {}) {
        json::object params{{"path", path}, {"content", content}};
        if (overwrite) params["overwrite"] = *overwrite;
        return params;
    }
};

TEST_F(WriteFile, CreatesNewFilesAndTheirFolders) {
    // The reply counts UTF-8 bytes: "ç", "ı" and "ğ" take two bytes each and the newline one, so
    // 2+2+2+1 = 7. All three missing folders a/b/c are created, and the "~/" path is reported as
    // at("a/b/c/new.txt").
    const auto data = ok("write_file", write("~/a/b/c/new.txt", "çığ\n"));
    EXPECT_EQ(data, (json::object{{"path", at("a/b/c/new.txt")}, {"bytes", 7}, {"overwritten", false}}));
    EXPECT_EQ(slurp(home / "a/b/c/new.txt"), "çığ\n");
    // A newly created file gets mode 0644.
    EXPECT_EQ(fileMode(home / "a/b/c/new.txt"), 0644);
    // A path without "~/" also lands under home, and empty content still produces a regular file.
    ok("write_file", write("empty.txt", ""));
    EXPECT_TRUE(fs::is_regular_file(home / "empty.txt"));
}

TEST_F(WriteFile, ExistingFilesNeedOverwrite) {
    // The file starts at 0750 rather than the default 0644, so the later mode check can show that
    // an overwrite keeps the existing mode.
    home.write("script.sh", "old", 0750);
    EXPECT_EQ(error("write_file", write("script.sh", "new")),
              at("script.sh") + " zaten var; üstüne yazmak için overwrite: true ver");
    EXPECT_EQ(error("write_file", write("script.sh", "new", false)),
              at("script.sh") + " zaten var; üstüne yazmak için overwrite: true ver");
    // Both refusals left the old content in place.
    EXPECT_EQ(slurp(home / "script.sh"), "old");

    EXPECT_EQ(ok("write_file", write("script.sh", "new", true)).at("overwritten"), true);
    EXPECT_EQ(slurp(home / "script.sh"), "new");
    EXPECT_EQ(fileMode(home / "script.sh"), 0750);  // the file keeps its mode
}

TEST_F(WriteFile, ExistingLinterConfigurationsAreNeverOverwritten) {
    struct Case {
        std::string path, reason;
    };
    // The cases cover a file at the top level, nested files and an upper-case BIOME.JSON, so
    // protected names must match regardless of case.
    const std::vector<Case> cases = {
        {".eslintrc", "ESLint yapılandırması"},
        {"proj/tsconfig.json", "TypeScript yapılandırması"},
        {"proj/.prettierrc.json", "Prettier yapılandırması"},
        {"proj/vitest.config.ts", "test koşucusu yapılandırması"},
        {"proj/BIOME.JSON", "Biome yapılandırması"},
    };
    for (const auto& c : cases) {
        // The first creation is allowed.
        EXPECT_EQ(ok("write_file", write(c.path, "{}")).at("overwritten"), false) << c.path;
        // An absent flag and overwrite: true get the same refusal. Unlike ordinary files,
        // protected files cannot be unlocked by the flag; only their first creation is allowed.
        for (const std::optional<bool> overwrite : {std::optional<bool>{}, std::optional<bool>{true}}) {
            EXPECT_EQ(error("write_file", write(c.path, "changed", overwrite)),
                      "mevcut " + c.reason + " üzerine yazılamaz: " + at(c.path) +
                          " (ilk kez oluşturma dışında korunur)")
                << c.path;
        }
        // The content from the first creation survives both refused writes.
        EXPECT_EQ(slurp(home / c.path), "{}") << c.path;
    }
}

TEST_F(WriteFile, LinksToLinterConfigurationsAreRefused) {
    home.write("repo/.eslintrc.json", "{\"rules\":{}}");
    home.write("repo/biome.json", "{}");
    // A link with an innocuous name and an absolute target: protection has to follow the target,
    // not the name the request uses.
    fs::create_symlink(home / "repo/.eslintrc.json", home / "notes.txt");
    // A chain of links, and a link whose target is named through a linked folder.
    fs::create_symlink("repo/biome.json", home / "hop2");
    fs::create_symlink("hop2", home / "hop1");
    fs::create_symlink(home / "repo", home / "repo-link");
    // This target is reached through repo-link, a link to a folder, so the whole path has to be
    // resolved, not just the last component.
    fs::create_symlink("repo-link/.eslintrc.json", home / "via-folder");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"notes.txt", "ESLint yapılandırması"},
        {"hop1", "Biome yapılandırması"},
        {"hop2", "Biome yapılandırması"},
        {"via-folder", "ESLint yapılandırması"},
    };
    // Even with overwrite true, each link is refused with the reason of the file it finally
    // reaches.
    for (const auto& [link, reason] : cases) {
        EXPECT_EQ(error("write_file", write(link, "changed", true)),
                  "sembolik bağ mevcut " + reason + " dosyasını hedeflediği için yazılamaz: " + at(link))
            << link;
        // The refusal must leave the link itself in place, not replace it with a regular file.
        EXPECT_TRUE(fs::is_symlink(home / link)) << link;
    }
    EXPECT_EQ(slurp(home / "repo/.eslintrc.json"), "{\"rules\":{}}");
    EXPECT_EQ(slurp(home / "repo/biome.json"), "{}");
}

TEST_F(WriteFile, LinksThatDoNotResolveAreRefused) {
    // A link to a name that does not exist, and two links that point at each other so neither can
    // ever resolve.
    fs::create_symlink("missing-target.txt", home / "dangling");
    fs::create_symlink("loop-b", home / "loop-a");
    fs::create_symlink("loop-a", home / "loop-b");
    for (const std::string link : {"dangling", "loop-a"}) {
        EXPECT_EQ(error("write_file", write(link, "x", true)),
                  "kırık veya çözülemeyen sembolik bağ üzerine yazılamaz: " + at(link));
        EXPECT_TRUE(fs::is_symlink(home / link));
    }
    // Refusing the dangling link also means its target was not created.
    EXPECT_FALSE(fs::exists(home / "missing-target.txt"));
}

TEST_F(WriteFile, LinksToOrdinaryFilesWriteTheirTarget) {
    home.write("real.txt", "old", 0600);
    fs::create_symlink("real.txt", home / "alias.txt");
    // A link to an existing ordinary file counts as an existing file, so overwrite is still
    // required.
    EXPECT_EQ(error("write_file", write("alias.txt", "new")),
              at("alias.txt") + " zaten var; üstüne yazmak için overwrite: true ver");
    const auto data = ok("write_file", write("alias.txt", "new", true));
    // The reply names the link's path, not the target's, and counts the 3 bytes of "new".
    EXPECT_EQ(data, (json::object{{"path", at("alias.txt")}, {"bytes", 3}, {"overwritten", true}}));
    // The link stays a link; the write went into real.txt and kept that file's 0600 mode.
    EXPECT_TRUE(fs::is_symlink(home / "alias.txt"));
    EXPECT_EQ(slurp(home / "real.txt"), "new");
    EXPECT_EQ(fileMode(home / "real.txt"), 0600);
}

TEST_F(WriteFile, UnreadableStatusBlocksOnlyProtectedPaths) {
    home.write("plain.txt", "a file, not a folder");
    // plain.txt is a file, so any path below it cannot be checked. Because the name is a protected
    // one, this failure blocks the write with the configuration message.
    EXPECT_EQ(error("write_file", write("plain.txt/.eslintrc", "{}", true)),
              "mevcut yapılandırma doğrulanamadı (" + at("plain.txt/.eslintrc") + "): yazma engellendi");
    // For an ordinary name the same failure is reported as the raw lstat error.
    EXPECT_EQ(error("write_file", write("plain.txt/notes.md", "x", true)),
              "lstat " + at("plain.txt/notes.md") + ": Not a directory");
    EXPECT_EQ(slurp(home / "plain.txt"), "a file, not a folder");
}

TEST_F(WriteFile, AFolderIsNotReplaced) {
    home.write("folder/inside.txt", "kept");
    // Only the failure is checked, not its text; what matters is that the folder and its contents
    // survive.
    EXPECT_FALSE(run("write_file", write("folder", "x", true)).ok());
    EXPECT_EQ(slurp(home / "folder/inside.txt"), "kept");
}

}  // namespace
}  // namespace velkarin::node_core

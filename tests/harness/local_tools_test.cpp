// The local tools of the API agent harness against real files in temporary folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "harness/local_files.hpp"
#include "harness/local_tools.hpp"
#include "harness_support.hpp"
#include "velkarin/protocol/trust_paths.hpp"

namespace velkarin::node::harness {
namespace {

// Collects each definition's function name in table order, so the tests compare both which tools
// are offered and their order. at() throws if a definition lacks "function" or "name", which fails
// the test instead of skipping that entry.
std::vector<std::string> toolNames(const json::array& tools) {
    std::vector<std::string> names;
    for (const auto& tool : tools) names.emplace_back(tool.at("function").at("name").as_string());
    return names;
}

// Reads raw bytes in binary mode, so checks see exactly what is stored, including invalid UTF-8
// and CR bytes. A file that cannot be opened yields an empty string, because the stream just
// reports end of input.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The levels build on each other: "approve" adds the two writing tools to the three reading ones,
// and "auto" adds run_command. An empty or unknown level offers nothing. isLocalTool answers from
// the same levels, so a tool above the level, or a name not in the table, is not local.
TEST(LocalToolDefinitions, EachLevelOffersItsToolsInTableOrder) {
    EXPECT_EQ(toolNames(localToolDefinitions("read")),
              (std::vector<std::string>{"read_file", "list_dir", "grep"}));
    EXPECT_EQ(toolNames(localToolDefinitions("approve")),
              (std::vector<std::string>{"read_file", "list_dir", "grep", "write_file", "edit_file"}));
    EXPECT_EQ(toolNames(localToolDefinitions("auto")),
              (std::vector<std::string>{"read_file", "list_dir", "grep", "write_file", "edit_file",
                                        "run_command"}));
    EXPECT_TRUE(localToolDefinitions("").empty());
    EXPECT_TRUE(localToolDefinitions("yönetici").empty());
    EXPECT_TRUE(isLocalTool("write_file", "approve"));
    EXPECT_FALSE(isLocalTool("write_file", "read"));
    EXPECT_FALSE(isLocalTool("run_command", "approve"));
    EXPECT_FALSE(isLocalTool("mcp__office__x", "auto"));
}

// Each definition is compared whole against parsed JSON, so a change to any description, property
// or required list fails here. list_dir is the only tool with no required list, which is why its
// path may be left out.
TEST(LocalToolDefinitions, DescriptionsAndSchemasAreExact) {
    const json::array tools = localToolDefinitions("auto");
    ASSERT_EQ(tools.size(), 6u);
    EXPECT_EQ(tools[0], json::parse(R"({"type":"function","function":{"name":"read_file",
        "description":"Çalışma klasöründeki bir dosyayı okur (en çok 256 KB).",
        "parameters":{"type":"object","properties":{"path":{"type":"string"}},"required":["path"]}}})"));
    EXPECT_EQ(tools[1], json::parse(R"({"type":"function","function":{"name":"list_dir",
        "description":"Çalışma klasöründeki bir klasörün içeriğini listeler.",
        "parameters":{"type":"object","properties":{"path":{"type":"string","description":"boş: çalışma klasörü"}}}}})"));
    EXPECT_EQ(tools[2], json::parse(R"({"type":"function","function":{"name":"grep",
        "description":"Çalışma klasöründe metin arar (düz metin, büyük/küçük harf duyarsız); dosya:satır: içerik döner.",
        "parameters":{"type":"object","properties":{"pattern":{"type":"string"},"path":{"type":"string"}},
                      "required":["pattern"]}}})"));
    EXPECT_EQ(tools[3], json::parse(R"({"type":"function","function":{"name":"write_file",
        "description":"Çalışma klasörüne dosya yazar (varsa üzerine).",
        "parameters":{"type":"object","properties":{"path":{"type":"string"},"content":{"type":"string"}},
                      "required":["path","content"]}}})"));
    EXPECT_EQ(tools[4], json::parse(R"({"type":"function","function":{"name":"edit_file",
        "description":"Dosyada bir metni tam eşleşmeyle değiştirir (old_string dosyada tek olmalı).",
        "parameters":{"type":"object","properties":{"path":{"type":"string"},"old_string":{"type":"string"},
                      "new_string":{"type":"string"}},"required":["path","old_string","new_string"]}}})"));
    EXPECT_EQ(tools[5], json::parse(R"({"type":"function","function":{"name":"run_command",
        "description":"Çalışma klasöründe kabuk komutu çalıştırır (en çok 120 sn, çıktı 64 KB).",
        "parameters":{"type":"object","properties":{"command":{"type":"string"}},"required":["command"]}}})"));
}

// safeJson gives back the parsed value only when the text is a JSON object. Empty text, an array,
// a number, null, truncated JSON and plain text all give an empty object.
TEST(SafeJson, ObjectsOnly) {
    struct Case {
        std::string text;
        json::object expected;
    };
    // The last case nests 2000 arrays. It is expected to end in the same empty object as any other
    // non-object input.
    const Case cases[] = {
        {"", {}},          {R"({"path":"a.txt"})", {{"path", "a.txt"}}},
        {R"(["a"])", {}},  {"42", {}},
        {"null", {}},      {R"({"path":)", {}},
        {"düz metin", {}}, {std::string(2000, '[') + std::string(2000, ']'), {}},
    };
    // Only the first 40 characters are shown on failure, so the 4000-character case does not flood
    // the output.
    for (const auto& c : cases) EXPECT_EQ(safeJson(c.text), c.expected) << c.text.substr(0, 40);
}

// secret.txt lies in the temporary root, beside the working folder rather than inside it. Each
// case reaches it by leading "..", by an absolute path, or by ".." after a subfolder. The refusal
// echoes the path as the caller wrote it, not the resolved one.
TEST(LocalTools, PathsOutsideTheWorkingFolderAreRefused) {
    ToolBench bench;
    bench.root.write("secret.txt", "gizli");
    const std::string outside = (bench.root.path() / "secret.txt").string();
    struct Case {
        std::string tool;
        json::object args;
        std::string shown;
    };
    const Case cases[] = {
        {"read_file", {{"path", "../secret.txt"}}, "../secret.txt"},
        {"read_file", {{"path", outside}}, outside},
        {"read_file", {{"path", "sub/../../secret.txt"}}, "sub/../../secret.txt"},
        {"list_dir", {{"path", ".."}}, ".."},
        {"grep", {{"pattern", "gizli"}, {"path", "../"}}, "../"},
        {"write_file", {{"path", "../new.txt"}, {"content", "x"}}, "../new.txt"},
        {"edit_file", {{"path", outside}, {"old_string", "gizli"}, {"new_string", "açık"}}, outside},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bench.call(c.tool, c.args), "HATA: çalışma klasörünün dışı: " + c.shown) << c.tool;
    }
    // After every refusal the outside file is unchanged and no new file exists, so containment is
    // checked before anything is read or written.
    EXPECT_EQ(readText(bench.root.path() / "secret.txt"), "gizli");
    EXPECT_FALSE(fs::exists(bench.root.path() / "new.txt"));
    // An empty path, a missing path and a non-string path all give the same "path required" error.
    EXPECT_EQ(bench.call("read_file", {{"path", ""}}), "HATA: yol gerekli");
    EXPECT_EQ(bench.call("write_file", {{"content", "x"}}), "HATA: yol gerekli");
    EXPECT_EQ(bench.call("read_file", {{"path", 7}}), "HATA: yol gerekli");
}

// Containment is judged on the resolved location, not the spelling. An absolute path under the
// working folder, and a ".." that stays inside it, are both accepted.
TEST(LocalTools, AnAbsolutePathInsideTheWorkingFolderIsAllowed) {
    ToolBench bench;
    bench.put("a.txt", "merhaba");
    EXPECT_EQ(bench.call("read_file", {{"path", (bench.work / "a.txt").string()}}), "merhaba");
    EXPECT_EQ(bench.call("read_file", {{"path", "sub/../a.txt"}}), "merhaba");
}

// One directory link and one file link lead from the working folder to a folder outside it. Every
// tool must refuse them, even a write to a file that does not exist yet two levels below the
// linked folder. So links in the existing part of a path are resolved before the check.
TEST(LocalTools, LinksLeadingOutOfTheWorkingFolderAreRefusedByEveryTool) {
    ToolBench bench;
    bench.root.write("outside/secret.txt", "gizli satır");
    fs::create_directory_symlink(bench.root.path() / "outside", bench.work / "out");
    fs::create_symlink(bench.root.path() / "outside" / "secret.txt", bench.work / "link.txt");
    struct Case {
        std::string tool;
        json::object args;
        std::string shown;
    };
    const Case cases[] = {
        {"read_file", {{"path", "out/secret.txt"}}, "out/secret.txt"},
        {"read_file", {{"path", "link.txt"}}, "link.txt"},
        {"list_dir", {{"path", "out"}}, "out"},
        {"grep", {{"pattern", "gizli"}, {"path", "out"}}, "out"},
        {"grep", {{"pattern", "gizli"}, {"path", "link.txt"}}, "link.txt"},
        {"write_file", {{"path", "out/new.txt"}, {"content", "x"}}, "out/new.txt"},
        {"write_file", {{"path", "out/deeper/new.txt"}, {"content", "x"}}, "out/deeper/new.txt"},
        {"write_file", {{"path", "link.txt"}, {"content", "x"}}, "link.txt"},
        {"edit_file", {{"path", "link.txt"}, {"old_string", "gizli"}, {"new_string", "açık"}}, "link.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bench.call(c.tool, c.args), "HATA: çalışma klasörünün dışı: " + c.shown) << c.tool;
    }
    // Nothing outside was changed or created, not even the "deeper" folder that a write with
    // parent folders would have made.
    EXPECT_EQ(readText(bench.root.path() / "outside" / "secret.txt"), "gizli satır");
    EXPECT_FALSE(fs::exists(bench.root.path() / "outside" / "new.txt"));
    EXPECT_FALSE(fs::exists(bench.root.path() / "outside" / "deeper"));
    // A walk from the working folder does not follow the links; a listing shows them as entries.
    EXPECT_EQ(bench.call("grep", {{"pattern", "gizli"}}), "(eşleşme yok)");
    // The directory link appears as "out" without the slash that marks folders, and no outside
    // content shows up.
    const std::string listing = bench.call("list_dir", {});
    EXPECT_NE(listing.find("out"), std::string::npos);
    EXPECT_EQ(listing.find("out/"), std::string::npos);
    EXPECT_EQ(listing.find("gizli"), std::string::npos);
}

// Links whose targets stay inside the working folder are followed. Results keep the path as
// written through the link, for example "alias/a.txt", not the target's path. "ÇER" matching
// "içerik" shows that case folding covers these non-ASCII letters.
TEST(LocalTools, LinksInsideTheWorkingFolderWork) {
    ToolBench bench;
    bench.put("real/a.txt", "içerik");
    fs::create_directory_symlink(bench.work / "real", bench.work / "alias");
    fs::create_symlink("real/a.txt", bench.work / "a-link.txt");
    EXPECT_EQ(bench.call("read_file", {{"path", "alias/a.txt"}}), "içerik");
    EXPECT_EQ(bench.call("read_file", {{"path", "a-link.txt"}}), "içerik");
    EXPECT_EQ(bench.call("list_dir", {{"path", "alias"}}), "a.txt");
    EXPECT_EQ(bench.call("grep", {{"pattern", "ÇER"}, {"path", "a-link.txt"}}), "a-link.txt:1: içerik");
    EXPECT_EQ(bench.call("grep", {{"pattern", "içerik"}, {"path", "alias"}}), "alias/a.txt:1: içerik");
}

// READ_MAX is the cut point. A file of exactly READ_MAX bytes comes back whole. A longer one comes
// back as its first READ_MAX bytes plus a cut marker on a new line.
TEST(ReadFile, ReturnsTheTextAndCutsLongFiles) {
    ToolBench bench;
    bench.put("small.txt", "satır 1\nsatır 2\n");
    EXPECT_EQ(bench.call("read_file", {{"path", "small.txt"}}), "satır 1\nsatır 2\n");
    bench.put("exact.txt", std::string(READ_MAX, 'e'));
    EXPECT_EQ(bench.call("read_file", {{"path", "exact.txt"}}), std::string(READ_MAX, 'e'));
    bench.put("big.txt", std::string(READ_MAX, 'b') + "SONRASI");
    EXPECT_EQ(bench.call("read_file", {{"path", "big.txt"}}), std::string(READ_MAX, 'b') + "\n…(kesildi)");
    // The lone 0xFF byte is not valid UTF-8. The returned text holds the three bytes EF BF BD in
    // its place, and the "a" and "b" around it are kept.
    bench.put("bad.txt", std::string("a\xff") + "b");
    EXPECT_EQ(bench.call("read_file", {{"path", "bad.txt"}}),
              "a\xEF\xBF\xBD"
              "b");
}

// Failures come back as text, not exceptions: "HATA: ", then the path, then the system error
// message. A FIFO gets its own "not a regular file" message instead of being read.
TEST(ReadFile, FailuresAreToolErrors) {
    ToolBench bench;
    fs::create_directory(bench.work / "dir");
    ASSERT_EQ(::mkfifo((bench.work / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(bench.call("read_file", {{"path", "missing.txt"}}),
              "HATA: missing.txt: No such file or directory");
    EXPECT_EQ(bench.call("read_file", {{"path", "dir"}}), "HATA: dir: Is a directory");
    EXPECT_EQ(bench.call("read_file", {{"path", "fifo"}}), "HATA: fifo: normal bir dosya değil");
}

TEST(ListDir, ListsFoldersWithASlashAndStopsAt500) {
    ToolBench bench;
    // An empty folder gives a placeholder line rather than empty text.
    EXPECT_EQ(bench.call("list_dir", {}), "(boş)");
    bench.put("a.txt", "");
    bench.put("sub/b.txt", "");
    std::string listing = bench.call("list_dir", {{"path", ""}});
    std::vector<std::string> lines;
    // The condition is <= so the final line, which has no closing newline, is kept. The sort is
    // there because the listing order is not fixed.
    for (size_t start = 0; start <= listing.size();) {
        const size_t end = std::min(listing.find('\n', start), listing.size());
        lines.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"a.txt", "sub/"}));
    EXPECT_EQ(bench.call("list_dir", {{"path", "sub"}}), "b.txt");
    // A trailing slash on the folder path gives the same listing as without it.
    EXPECT_EQ(bench.call("list_dir", {{"path", "sub/"}}), "b.txt");
    EXPECT_EQ(bench.call("list_dir", {{"path", "nope"}}).rfind("HATA: nope: ", 0), 0u);

    // With 600 entries the result has 499 newlines, that is 500 lines, so entries past the limit
    // are dropped.
    for (int i = 0; i < 600; ++i) bench.put("many/f" + std::to_string(i), "");
    listing = bench.call("list_dir", {{"path", "many"}});
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 499);
}

// Matches are shown as path:line: text with 1-based line numbers. The CR of a CRLF line is not
// part of the shown text. Folders named node_modules or .git are skipped at any depth, not only at
// the top.
TEST(Grep, FindsLinesIgnoringCaseWithPathsAndLineNumbers) {
    ToolBench bench;
    bench.put("a.txt", "ilk satır\nÇÖZÜM burada\nson\r\nçözüm yine\r\n");
    bench.put("sub/b.md", "yok\nbir Çözüm daha");
    bench.put("node_modules/c.txt", "çözüm");
    bench.put(".git/d.txt", "çözüm");
    bench.put("sub/node_modules/e.txt", "çözüm");
    std::string out = bench.call("grep", {{"pattern", "çÖzüm"}});
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
        const size_t end = std::min(out.find('\n', start), out.size());
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"a.txt:2: ÇÖZÜM burada", "a.txt:4: çözüm yine",
                                               "sub/b.md:2: bir Çözüm daha"}));
    EXPECT_EQ(bench.call("grep", {{"pattern", "bir"}, {"path", "sub"}}), "sub/b.md:2: bir Çözüm daha");
    // The pattern is plain text, not a regular expression. "(.*" finds nothing until a file holds
    // those three characters literally.
    EXPECT_EQ(bench.call("grep", {{"pattern", "(.*"}}), "(eşleşme yok)");
    bench.put("regex.txt", "a (.* b");
    EXPECT_EQ(bench.call("grep", {{"pattern", "(.*"}}), "regex.txt:1: a (.* b");
    // An empty pattern and a missing one give the same error.
    EXPECT_EQ(bench.call("grep", {{"pattern", ""}}), "HATA: aranacak metin gerekli");
    EXPECT_EQ(bench.call("grep", {}), "HATA: aranacak metin gerekli");
}

TEST(Grep, KeepsToItsLimits) {
    ToolBench bench;
    // Lines are shown by their first 300 characters.
    bench.put("long.txt", "iğne" + std::string(400, 'x'));
    // The cut counts characters, not bytes. "iğne" is 4 characters but 5 bytes, so the 300 kept
    // characters are those 4 plus 296 x's, giving a size of prefix + 5 + 296.
    EXPECT_EQ(bench.call("grep", {{"pattern", "IĞNE"}, {"path", "long.txt"}}).size(),
              std::string("long.txt:1: ").size() + std::string("iğne").size() + 296);
    // Files of 1000000 bytes or more are not read.
    bench.put("big/huge.txt", "iğne\n" + std::string(1000000, 'x'));
    // "iğne\n" is 6 bytes. So almost.txt is 6 + 999993 = 999999 bytes and is searched, while
    // huge.txt at 1000006 bytes is skipped entirely.
    bench.put("big/almost.txt", "iğne\n" + std::string(1000000 - 7, 'x'));  // 999999 bytes
    EXPECT_EQ(bench.call("grep", {{"pattern", "iğne"}, {"path", "big"}}), "big/almost.txt:1: iğne");
    // Eight levels below the start are searched, the ninth is not.
    std::string deep = "deep";
    // Folders d1 to d9 are nested under "deep", each with one file naming its level. The file in
    // d8 is found and the one in d9 is not.
    for (int level = 1; level <= 9; ++level) {
        deep += "/d" + std::to_string(level);
        bench.put(deep + "/f.txt", "iğne " + std::to_string(level));
    }
    const std::string found = bench.call("grep", {{"pattern", "iğne"}, {"path", "deep"}});
    EXPECT_NE(found.find("iğne 8"), std::string::npos);
    EXPECT_EQ(found.find("iğne 9"), std::string::npos);
    // At most 200 results.
    std::string many;
    // One file with 300 matching lines gives 200 result lines (199 newlines), so the limit applies
    // to matches, not to files.
    for (int i = 0; i < 300; ++i) many += "iğne\n";
    bench.put("many/m.txt", many);
    const std::string capped = bench.call("grep", {{"pattern", "iğne"}, {"path", "many"}});
    EXPECT_EQ(std::count(capped.begin(), capped.end(), '\n'), 199);
}

// The reported size is in bytes: "çay" is 4 because ç takes two bytes in UTF-8. Missing parent
// folders are created.
TEST(WriteFile, WritesWithParentFolders) {
    ToolBench bench;
    EXPECT_EQ(bench.call("write_file", {{"path", "yeni/klasör/a.txt"}, {"content", "çay"}}),
              "yazıldı: yeni/klasör/a.txt (4 bayt)");
    EXPECT_EQ(readText(bench.work / "yeni/klasör/a.txt"), "çay");
    // Empty content is allowed and empties an existing file. A missing content field is an error
    // that leaves the file as it was.
    EXPECT_EQ(bench.call("write_file", {{"path", "yeni/klasör/a.txt"}, {"content", ""}}),
              "yazıldı: yeni/klasör/a.txt (0 bayt)");
    EXPECT_EQ(readText(bench.work / "yeni/klasör/a.txt"), "");
    bench.put("keep.txt", "önemli");
    EXPECT_EQ(bench.call("write_file", {{"path", "keep.txt"}}), "HATA: content gerekli");
    EXPECT_EQ(readText(bench.work / "keep.txt"), "önemli");
    // A path that runs through an existing regular file fails with the system's message.
    EXPECT_EQ(
        bench.call("write_file", {{"path", "keep.txt/x"}, {"content", "x"}}).rfind("HATA: keep.txt/x: ", 0),
        0u);
}

TEST(EditFile, ReplacesExactlyOneOccurrence) {
    ToolBench bench;
    bench.put("a.txt", "bir iki üç");
    EXPECT_EQ(bench.call("edit_file", {{"path", "a.txt"}, {"old_string", "iki"}, {"new_string", "İKİ"}}),
              "düzenlendi: a.txt");
    EXPECT_EQ(readText(bench.work / "a.txt"), "bir İKİ üç");

    // Two occurrences are refused with their count and the file is left untouched. An empty
    // old_string counts as not found rather than matching everywhere.
    bench.put("twice.txt", "elma armut elma");
    EXPECT_EQ(bench.call("edit_file", {{"path", "twice.txt"}, {"old_string", "elma"}, {"new_string", "x"}}),
              "HATA: old_string 2 kez geçiyor; daha uzun bir parça ver");
    EXPECT_EQ(readText(bench.work / "twice.txt"), "elma armut elma");
    EXPECT_EQ(bench.call("edit_file", {{"path", "twice.txt"}, {"old_string", "kiraz"}, {"new_string", "x"}}),
              "HATA: old_string dosyada yok");
    EXPECT_EQ(bench.call("edit_file", {{"path", "twice.txt"}, {"old_string", ""}, {"new_string", "x"}}),
              "HATA: old_string dosyada yok");
    EXPECT_EQ(readText(bench.work / "twice.txt"), "elma armut elma");
    // Occurrences are counted without overlap.
    bench.put("aaa.txt", "aaa");
    EXPECT_EQ(bench.call("edit_file", {{"path", "aaa.txt"}, {"old_string", "aa"}, {"new_string", "b"}}),
              "düzenlendi: aaa.txt");
    EXPECT_EQ(readText(bench.work / "aaa.txt"), "ba");
    // Bytes that are not UTF-8 elsewhere in the file stay as they were.
    bench.put("bin.dat", std::string("\xff\xfe") + "anahtar" + std::string("\x80", 1));
    EXPECT_EQ(
        bench.call("edit_file", {{"path", "bin.dat"}, {"old_string", "anahtar"}, {"new_string", "kilit"}}),
        "düzenlendi: bin.dat");
    EXPECT_EQ(readText(bench.work / "bin.dat"), std::string("\xff\xfe") + "kilit" + std::string("\x80", 1));
    EXPECT_EQ(bench.call("edit_file", {{"path", "missing.txt"}, {"old_string", "a"}, {"new_string", "b"}}),
              "HATA: missing.txt: No such file or directory");
}

// writeFileTool and editFileTool are called directly, without the blocking step of the tool call
// path, so the protection inside the tools is tested on its own. Both must refuse each case with
// the same message.
TEST(WriteProtection, ProtectedFilesAndLinksToThemAreRefused) {
    testing::TempDir dir;
    const fs::path work = dir.path();
    // The dereferences assume both paths are reported as protected; the reasons are then built
    // into the expected messages.
    const std::string configReason(*protocol::protectedConfigReason(".claude/settings.json"));
    const std::string linterReason(*protocol::protectedLinterConfigReason(".eslintrc.json"));
    dir.write(".claude/settings.json", "{}");
    dir.write(".eslintrc.json", "{}");
    // Link targets are relative, so they resolve inside the working folder.
    fs::create_symlink(".claude/settings.json", work / "notes.txt");
    fs::create_symlink(".eslintrc.json", work / "lint-link.json");
    fs::create_symlink("missing-target", work / "dangling");
    fs::create_symlink("/nonexistent-velkarin/x", work / "dangling-out");
    struct Case {
        std::string path;
        std::string expected;
    };
    // Protected configuration files are refused even when absent, like settings.local.json. A
    // linter configuration is refused only because it exists. Links are refused with the reason of
    // the file they point to, and links whose target is missing are refused whether that target
    // would lie inside or outside.
    const Case cases[] = {
        {".claude/settings.json", "korunan dosya düzenlenemez (" + configReason + "): .claude/settings.json"},
        {".claude/settings.local.json",
         "korunan dosya düzenlenemez (" + configReason + "): .claude/settings.local.json"},
        {".eslintrc.json", "mevcut " + linterReason + " üzerine yazılamaz: .eslintrc.json"},
        {"notes.txt", "sembolik bağ korunan dosyayı hedefliyor (" + configReason + "): notes.txt"},
        {"lint-link.json", "sembolik bağ korunan dosyayı hedefliyor (" + linterReason + "): lint-link.json"},
        {"dangling", "çözülemeyen sembolik bağ düzenlenemez: dangling"},
        {"dangling-out", "çözülemeyen sembolik bağ düzenlenemez: dangling-out"},
    };
    for (const auto& c : cases) {
        auto written = writeFileTool(work, {{"path", c.path}, {"content", "x"}});
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.message(), c.expected);
        auto edited = editFileTool(work, {{"path", c.path}, {"old_string", "{}"}, {"new_string", "x"}});
        ASSERT_FALSE(edited) << c.path;
        EXPECT_EQ(edited.message(), c.expected);
    }
    EXPECT_EQ(readText(work / ".claude/settings.json"), "{}");
    EXPECT_EQ(readText(work / ".eslintrc.json"), "{}");
    // Writing through the dangling link did not create its target.
    EXPECT_FALSE(fs::exists(work / "missing-target"));
    // A linter configuration that does not exist yet may be created.
    auto created = writeFileTool(work, {{"path", ".prettierrc"}, {"content", "{}"}});
    ASSERT_TRUE(created) << created.message();
    EXPECT_EQ(*created, "yazıldı: .prettierrc (2 bayt)");
}

TEST(WriteProtection, AStatusThatCannotBeReadBlocksLinterConfigurations) {
    testing::TempDir dir;
    // A folder name longer than the system allows: the status cannot be read, for root too.
    const std::string tooLong(300, 'k');
    // For a linter configuration, a status that cannot be read blocks the write with its own
    // message instead of allowing it.
    auto lint = writeFileTool(dir.path(), {{"path", tooLong + "/.eslintrc.json"}, {"content", "x"}});
    ASSERT_FALSE(lint);
    EXPECT_EQ(lint.message(), "yapılandırma doğrulanamadı, yazma engellendi: " + tooLong + "/.eslintrc.json");
    // An ordinary file passes the protection step and fails only at the filesystem, with the
    // system's message and no "HATA: " prefix, since that prefix is not part of the direct tool's
    // message.
    auto plain = writeFileTool(dir.path(), {{"path", tooLong + "/a.txt"}, {"content", "x"}});
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.message(), tooLong + "/a.txt: File name too long");
}

// Through the full tool call, the blocking step refuses the protected file before the tool runs,
// and its prefix differs from a tool error. The file is not created even though its folder did not
// exist.
TEST(LocalToolCall, AProtectedFileIsBlockedByTheHookBeforeTheTool) {
    ToolBench bench;
    const std::string out = bench.call("write_file", {{"path", ".claude/settings.json"}, {"content", "{}"}});
    EXPECT_EQ(out.rfind("ENGELLENDİ (Hookify): ", 0), 0u) << out;
    EXPECT_FALSE(fs::exists(bench.work / ".claude/settings.json"));
}

TEST(LocalToolCall, UnknownNamesAreNotRun) {
    ToolBench bench;
    // An unknown tool name gives its own message without the "HATA: " prefix, and nothing is run.
    EXPECT_EQ(bench.call("delete_everything", {}), "bilinmeyen araç: delete_everything");
}

}  // namespace
}  // namespace velkarin::node::harness

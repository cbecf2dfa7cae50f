// The mirror's operations against real vault folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "mirror/execute_mirror.hpp"
#include "mirror/mirror_files.hpp"
#include "mirror/mirror_hash.hpp"
#include "mirror/mirror_paths.hpp"
#include "mirror_support.hpp"
#include "test_support.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/sha256.hpp"
#include "velkarin/protocol/mirror_calls.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using test_support::runMirror;
using velkarin::testing::TempDir;

// Binary mode returns CR and NUL bytes unchanged, so written bytes can be compared exactly.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh vault folder and a separate outside folder to use as link targets, plus a
// three-worker pool that every mirror call runs on.
class Mirror : public ::testing::Test {
  protected:
    common::Result<json::value> call(json::object message) { return runMirror(pool, message); }
    // ok and failure each record a non-fatal expectation on the outcome and then return an empty
    // value, so a wrong outcome fails the test without throwing.
    json::object ok(json::object message) {
        auto r = call(std::move(message));
        EXPECT_TRUE(r) << r.message();
        return r ? r->as_object() : json::object{};
    }
    std::string failure(json::object message) {
        auto r = call(std::move(message));
        EXPECT_FALSE(r);
        return r ? "" : r.message();
    }
    // The "attachments" member is set only when asked, so the plain listing also covers the call
    // without it.
    json::object list(bool attachments) {
        json::object m{{"op", "mirror_list"}, {"root", root()}};
        if (attachments) m["attachments"] = true;
        return ok(std::move(m));
    }
    std::string root() const { return vault.path().string(); }
    static std::vector<std::string> paths(const json::value& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries.as_array()) out.emplace_back(e.at("path").as_string());
        return out;
    }

    common::WorkerPool pool{3};
    TempDir vault;
    TempDir outside;
};

// max.md sits exactly at MIRROR_MAX_FILE_BYTES and big.md is expected to be over it. The hidden
// folder, hidden file, node_modules, the .txt file, links leading out, the FIFO and the folder
// named folder.md are all things the listing must leave out.
TEST_F(Mirror, ListingSkipsHiddenNodeModulesLinksAndLargeNotes) {
    vault.write("b.md", "ikinci");
    vault.write("A.md", "birinci");
    vault.write("notes/c.md", "üçüncü");
    vault.write("img/a.png", "PNG");
    vault.write("x.txt", "not listed");
    vault.write(".obsidian/workspace.json", "{}");
    vault.write(".obsidian/plugin.md", "hidden folder");
    vault.write("notes/.hidden.md", "hidden");
    vault.write("node_modules/x.md", "deps");
    vault.write("big.md", std::string(600 * 1024, 'x'));
    vault.write("max.md", std::string(protocol::MIRROR_MAX_FILE_BYTES, 'y'));
    outside.write("secret.md", "dışarıda");
    fs::create_symlink(outside / "secret.md", vault / "link.md");
    fs::create_directory_symlink(outside.path(), vault / "escape");
    ::mkfifo((vault / "pipe.md").c_str(), 0644);  // neither folder nor regular file
    fs::create_directories(vault / "folder.md");

    auto data = list(false);
    // "A.md" before "b.md" follows the case-folded collation, and max.md is listed, so the size
    // limit keeps a note of exactly the maximum; big.md is left out.
    EXPECT_EQ(paths(data.at("files")), (std::vector<std::string>{"A.md", "b.md", "max.md", "notes/c.md"}));
    EXPECT_FALSE(data.contains("attachments"));
    const auto& first = data.at("files").as_array()[0].as_object();
    // sha is the SHA-256 hex of the content and size is its byte count: "birinci" is 7 ASCII
    // bytes.
    EXPECT_EQ(first.at("sha").as_string(), common::sha256Hex("birinci"));
    EXPECT_EQ(first.at("size").as_int64(), 7);

    data = list(true);
    EXPECT_EQ(paths(data.at("attachments")), std::vector<std::string>{"img/a.png"});
    EXPECT_EQ(data.at("attachments").as_array()[0].at("sha").as_string(), common::sha256Hex("PNG"));

    // The large note reads as null; the full one as its text.
    auto read = ok({{"op", "mirror_read"},
                    {"root", root()},
                    {"paths", json::array{"big.md", "max.md", "none.md", "folder.md", "pipe.md"}}});
    // Results come back in request order, one per requested path. A missing file, a folder and a
    // FIFO each read as null content instead of failing the batch.
    const auto& files = read.at("files").as_array();
    EXPECT_TRUE(files[0].at("content").is_null());
    EXPECT_EQ(files[1].at("content").as_string().size(), protocol::MIRROR_MAX_FILE_BYTES);
    EXPECT_TRUE(files[2].at("content").is_null());
    EXPECT_EQ(files[2].at("path").as_string(), "none.md");
    EXPECT_TRUE(files[3].at("content").is_null());
    EXPECT_TRUE(files[4].at("content").is_null());
}

TEST_F(Mirror, NoteHashIgnoresCrLfAndDecodesInvalidBytesAsReplacement) {
    vault.write("lf.md", "bir\nik\xC4\xB1\n");
    vault.write("crlf.md", "bir\r\nik\xC4\xB1\r\n");
    vault.write("lone-cr.md", "bir\rik\xC4\xB1\r");
    vault.write("bad.md",
                "a\xFF"
                "b");
    auto files = list(false).at("files").as_array();
    std::map<std::string, json::object> byPath;
    for (auto& f : files) byPath[std::string(f.at("path").as_string())] = f.as_object();
    // CRLF is turned into LF before hashing, so the two files match; a lone CR is left alone, so
    // that file's hash differs.
    EXPECT_EQ(byPath["lf.md"].at("sha"), byPath["crlf.md"].at("sha"));
    EXPECT_NE(byPath["lf.md"].at("sha"), byPath["lone-cr.md"].at("sha"));
    // 11 bytes: "bir\r\n" is 5, "ik" is 2, the dotless i is 2 bytes in UTF-8 and the final "\r\n"
    // is 2.
    EXPECT_EQ(byPath["crlf.md"].at("size").as_int64(), 11);  // size is on disk, before the conversion
    // The invalid byte 0xFF is hashed as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(byPath["bad.md"].at("sha").as_string(), common::sha256Hex("a\xEF\xBF\xBD"
                                                                        "b"));
    EXPECT_EQ(noteSha("x\r\n"), noteSha("x\n"));
}

TEST_F(Mirror, ListingStopsAtTheCapCountedOverNotesAndAttachments) {
    // 15 000 notes and 6 000 attachments: 20 000 entries at most, taken in walk order.
    for (int d = 0; d < 30; ++d) {
        const fs::path folder = vault / ("k" + std::to_string(d));
        fs::create_directories(folder);
        for (int i = 0; i < 500; ++i) std::ofstream(folder / (std::to_string(i) + ".md")) << i;
        for (int i = 0; i < 200; ++i) std::ofstream(folder / (std::to_string(i) + ".png")) << i;
    }
    auto both = list(true);
    // 30 folders of 500 notes and 200 images make 21 000 candidates; with attachments asked for,
    // the cap limits the total across both lists.
    EXPECT_EQ(both.at("files").as_array().size() + both.at("attachments").as_array().size(),
              protocol::MIRROR_MAX_FILES);
    // Some attachments survive, so notes are not all taken before any attachment.
    EXPECT_GT(both.at("attachments").as_array().size(), 0u);
    auto notesOnly = list(false);
    // All 15 000 notes fit under the cap when attachments are not listed.
    EXPECT_EQ(notesOnly.at("files").as_array().size(), 15000u);
}

TEST_F(Mirror, WritesReadsAndDeletesNotesAndAttachments) {
    auto written =
        ok({{"op", "mirror_write"},
            {"root", root()},
            {"files", json::array{json::object{{"path", "Günlük/bugün.md"}, {"content", "# Başlık\n"}},
                                  json::object{{"path", "a\\b.md"}, {"content", ""}}}}});
    // "written" counts files. The backslash path creates the a folder, and empty content still
    // creates the file.
    EXPECT_EQ(written.at("written").as_int64(), 2);
    EXPECT_EQ(contentOf(vault / "Günlük/bugün.md"), "# Başlık\n");
    EXPECT_TRUE(fs::exists(vault / "a/b.md"));

    // The length is passed explicitly because the bytes contain a NUL, which would end a C string
    // early.
    const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    auto bin = ok(
        {{"op", "mirror_write_bin"},
         {"root", root()},
         {"files", json::array{json::object{{"path", "img/a.png"}, {"base64", common::base64Encode(png)}}}}});
    EXPECT_EQ(bin.at("written").as_int64(), 1);
    EXPECT_EQ(contentOf(vault / "img/a.png"), png);

    auto readBin =
        ok({{"op", "mirror_read_bin"}, {"root", root()}, {"paths", json::array{"img/a.png", "img/b.png"}}});
    EXPECT_EQ(readBin.at("files").as_array()[0].at("base64").as_string(), common::base64Encode(png));
    // A missing attachment reads as null base64 rather than as an error.
    EXPECT_TRUE(readBin.at("files").as_array()[1].at("base64").is_null());

    auto read = ok({{"op", "mirror_read"}, {"root", root()}, {"paths", json::array{"Günlük\\bugün.md"}}});
    EXPECT_EQ(read.at("files").as_array()[0].at("content").as_string(), "# Başlık\n");

    auto deleted =
        ok({{"op", "mirror_delete"},
            {"root", root()},
            {"paths", json::array{"img/a.png", "Günlük/bugün.md", "missing.md", "Günlük/bugün.md"}}});
    // Only files actually removed are counted: missing.md and the repeated note add nothing, so 4
    // paths give 2, and neither counts as a failure.
    EXPECT_EQ(deleted.at("deleted").as_int64(), 2);
    EXPECT_FALSE(fs::exists(vault / "img/a.png"));
    EXPECT_FALSE(fs::exists(vault / "Günlük/bugün.md"));
    // Nothing but the targets was left behind: no temporary files.
    EXPECT_TRUE(fs::is_empty(vault / "img"));
}

TEST_F(Mirror, ABatchStopsAtTheFirstRefusedPathKeepingWhatWasWritten) {
    auto f = [](const char* path) {
        return json::object{{"path", path}, {"content", std::string("içerik ") + path}};
    };
    // Files are handled in order, so 1.md and 2.md are written, ../3.md fails the call and 4.md is
    // never reached; earlier writes are not undone.
    EXPECT_EQ(failure({{"op", "mirror_write"},
                       {"root", root()},
                       {"files", json::array{f("1.md"), f("2.md"), f("../3.md"), f("4.md")}}}),
              "aynaya girmeyen yol: ../3.md");
    EXPECT_EQ(contentOf(vault / "1.md"), "içerik 1.md");
    EXPECT_EQ(contentOf(vault / "2.md"), "içerik 2.md");
    EXPECT_FALSE(fs::exists(vault / "4.md"));
    EXPECT_FALSE(fs::exists(vault.path().parent_path() / "3.md"));

    struct Case {
        std::string op, path, message;
    };
    // Every operation applies the path rules: reads refuse non-note paths, the binary read refuses
    // a note, and delete refuses an unknown extension.
    const std::vector<Case> cases = {
        {"mirror_write", "x.txt", "aynaya girmeyen yol: x.txt"},
        {"mirror_write", ".obsidian/app.md", "aynaya girmeyen yol: .obsidian/app.md"},
        {"mirror_write", "node_modules/a.md", "aynaya girmeyen yol: node_modules/a.md"},
        {"mirror_write", "C:\\x.md", "aynaya girmeyen yol: C:\\x.md"},
        {"mirror_read", "/etc/passwd.md", "aynaya girmeyen yol: /etc/passwd.md"},
        {"mirror_read_bin", "a.md", "aynaya girmeyen yol: a.md"},
        {"mirror_delete", "a.exe", "aynaya girmeyen yol: a.exe"},
    };
    for (const auto& c : cases) {
        json::object m{{"op", c.op}, {"root", root()}};
        // Write takes "files" objects with content, and the other operations take "paths" strings.
        if (c.op == "mirror_write")
            m["files"] = json::array{json::object{{"path", c.path}, {"content", "x"}}};
        else
            m["paths"] = json::array{c.path};
        EXPECT_EQ(failure(std::move(m)), c.message) << c.op << " " << c.path;
    }
}

TEST_F(Mirror, AttachmentsAboveTheLimitAreRefusedAfterDecoding) {
    const std::string exact(protocol::MIRROR_MAX_ATTACHMENT_BYTES, 'a');
    const std::string over(protocol::MIRROR_MAX_ATTACHMENT_BYTES + 1, 'a');
    auto m = [&](const std::string& bytes, const char* path) {
        return json::object{
            {"op", "mirror_write_bin"},
            {"root", root()},
            {"files", json::array{json::object{{"path", path}, {"base64", common::base64Encode(bytes)}}}}};
    };
    // The decoded size is compared with the limit, so one byte over is refused and nothing reaches
    // disk, while exactly the limit is accepted.
    EXPECT_EQ(failure(m(over, "big.png")), "ek çok büyük: big.png");
    EXPECT_FALSE(fs::exists(vault / "big.png"));
    EXPECT_EQ(ok(m(exact, "max.png")).at("written").as_int64(), 1);
    EXPECT_EQ(fs::file_size(vault / "max.png"), protocol::MIRROR_MAX_ATTACHMENT_BYTES);
    // Size is checked before the path: an oversized attachment at a refused path is "too large".
    EXPECT_EQ(failure(m(over, "../x.png")), "ek çok büyük: ../x.png");
}

TEST_F(Mirror, LinksOutOfTheVaultAreNeitherReadNorWritten) {
    outside.write("secret.md", "dışarıda");
    outside.write("pic.png", "gizli");
    fs::create_symlink(outside / "secret.md", vault / "link.md");
    fs::create_directory_symlink(outside.path(), vault / "escape");

    EXPECT_EQ(failure({{"op", "mirror_read"}, {"root", root()}, {"paths", json::array{"link.md"}}}),
              "klasör dışı yol: link.md");
    EXPECT_EQ(
        failure({{"op", "mirror_read_bin"}, {"root", root()}, {"paths", json::array{"escape/pic.png"}}}),
        "klasör dışı yol: escape/pic.png");
    EXPECT_EQ(failure({{"op", "mirror_write"},
                       {"root", root()},
                       {"files", json::array{json::object{{"path", "escape/new.md"}, {"content", "x"}}}}}),
              "klasör dışı yol: escape/new.md");
    EXPECT_EQ(failure({{"op", "mirror_write"},
                       {"root", root()},
                       {"files", json::array{json::object{{"path", "link.md"}, {"content", "x"}}}}}),
              "klasör dışı yol: link.md");
    EXPECT_EQ(
        failure({{"op", "mirror_delete"}, {"root", root()}, {"paths", json::array{"escape/secret.md"}}}),
        "klasör dışı yol: escape/secret.md");
    // The refused write and delete left the outside file untouched, and nothing new was created
    // there.
    EXPECT_EQ(contentOf(outside / "secret.md"), "dışarıda");
    EXPECT_FALSE(fs::exists(outside / "new.md"));

    // A link to a file that does not exist is replaced by the written note; nothing appears outside.
    fs::create_symlink(outside / "later.md", vault / "dangling.md");
    EXPECT_EQ(ok({{"op", "mirror_write"},
                  {"root", root()},
                  {"files", json::array{json::object{{"path", "dangling.md"}, {"content", "içeride"}}}}})
                  .at("written")
                  .as_int64(),
              1);
    // symlink_status looks at the link itself: the dangling link became a regular file instead of
    // being followed to create outside/later.md.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(vault / "dangling.md")));
    EXPECT_FALSE(fs::exists(outside / "later.md"));
    EXPECT_TRUE(fs::exists(outside / "pic.png"));
}

TEST_F(Mirror, ALinkPlantedAfterTheCheckDoesNotRedirectTheWrite) {
    fs::create_directories(vault / "notes");
    const fs::path root = fs::canonical(vault.path());
    auto target = mirrorFile(root, "notes/new.md", MirrorKind::Note);
    ASSERT_TRUE(target);
    // Between the check and the write the folder becomes a link to somewhere else.
    fs::remove(vault / "notes");
    fs::create_directory_symlink(outside.path(), vault / "notes");
    // Only the segments from the earlier check are given, so refusing the write means the folder
    // chain is checked again when the file is written.
    auto written = writeMirrorFile(root, *target, "x", "notes/new.md");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.message(), "klasör dışı yol: notes/new.md");
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // Reads and removes through the planted link are refused in the same way, given only the
    // segments.
    EXPECT_FALSE(readMirrorFile(root, {"notes", "new.md"}, 100));
    EXPECT_FALSE(removeMirrorFile(root, {"notes", "new.md"}));
}

TEST_F(Mirror, RootMustBeAnExistingAbsoluteFolder) {
    vault.write("file.md", "x");
    const std::string file = (vault / "file.md").string();
    const std::string missing = (vault / "missing").string();
    // The "a.md" path is valid, so each failure here comes from the root check, with the same
    // message for a file as for a missing path.
    for (const char* op : {"mirror_list", "mirror_read", "mirror_delete"}) {
        json::object m{{"op", op}, {"root", file}, {"paths", json::array{"a.md"}}};
        EXPECT_EQ(failure(m), "ayna klasörü yok: " + file) << op;
        m["root"] = missing;
        EXPECT_EQ(failure(m), "ayna klasörü yok: " + missing) << op;
        m["root"] = "vault";
        EXPECT_EQ(failure(m), "ayna klasörü mutlak yol olmalı") << op;
    }
}

}  // namespace
}  // namespace velkarin::node_core

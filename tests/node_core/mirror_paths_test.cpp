// Which relative paths belong to the mirror, and where they lead inside a real folder.
#include "mirror/mirror_paths.hpp"

#include <gtest/gtest.h>

#include "mirror/mirror_collation.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using velkarin::testing::TempDir;

// A path is accepted here only when it is relative, has no empty, "." or ".." segment, has no
// drive prefix, has no segment starting with a dot and no node_modules segment, and ends in the
// right extension in any letter case. Among these cases no path is both a note and an attachment,
// and a bare ".md" is refused.
TEST(MirrorPathRules, NotesAndAttachmentsByShapeAndName) {
    struct Case {
        std::string path;
        bool note, attachment;
    };
    const std::vector<Case> cases = {
        {"a.md", true, false},
        {"Notlar/Günlük.MD", true, false},
        {"a\\b.md", true, false},  // a backslash counts as a slash
        {"img/a.png", false, true},
        {"img/A.JPEG", false, true},
        {"ses/kayıt.m4a", false, true},
        {"x.txt", false, false},
        {"x.md.txt", false, false},
        {"png", false, false},
        {"../x.md", false, false},
        {"a/../x.md", false, false},
        {"./x.md", false, false},
        {"/etc/x.md", false, false},
        {"\\etc\\x.md", false, false},
        {"C:/x.md", false, false},
        {"c:x.png", false, false},
        {"a//b.md", false, false},
        {"a/", false, false},
        {".obsidian/workspace.md", false, false},
        {"notes/.hidden.md", false, false},
        {"node_modules/x.md", false, false},
        {"a/node_modules/b.png", false, false},
        {".md", false, false},
    };
    for (const auto& c : cases) {
        // Both functions return true for a refused path, so each is negated before it is compared
        // with the accept columns; streaming c.path names the row that failed.
        EXPECT_EQ(!mirrorSkips(c.path), c.note) << c.path;
        EXPECT_EQ(!mirrorAttachmentSkips(c.path), c.attachment) << c.path;
    }
    // The extension is matched without regard to case, as "a.SVG" shows.
    EXPECT_EQ(attachmentMediaType("a.SVG"), "image/svg+xml");
    EXPECT_EQ(attachmentMediaType("film.mov"), "video/quicktime");
    // Pins the attachment type list at 16 entries, so adding or removing a type must also change
    // this count.
    EXPECT_EQ(mirrorAttachmentTypes().size(), 16u);
}

TEST(MirrorRoot, MustBeAnAbsoluteExistingFolder) {
    TempDir dir;
    dir.write("file.md", "x");
    // The trailing "." and empty segment check that the returned root is canonical: it must equal
    // fs::canonical of the folder.
    auto ok = checkMirrorRoot((dir.path() / "." / "").string());
    ASSERT_TRUE(ok) << ok.message();
    EXPECT_EQ(*ok, fs::canonical(dir.path()));

    // A relative path is refused with its own message, separate from the one for a missing folder.
    EXPECT_EQ(checkMirrorRoot("relative/vault").message(), "ayna klasörü mutlak yol olmalı");
    const std::string missing = (dir.path() / "nope").string();
    EXPECT_EQ(checkMirrorRoot(missing).message(), "ayna klasörü yok: " + missing);
    const std::string file = (dir.path() / "file.md").string();
    // A regular file gets the same message as a path that does not exist, because the root has to
    // be a folder.
    EXPECT_EQ(checkMirrorRoot(file).message(), "ayna klasörü yok: " + file);
}

// Real symlinks are used: one directory link leading outside the vault, one leading to a sibling
// folder inside it, and one file link to a note outside.
TEST(MirrorFile, ResolvesInsideTheRootAndRefusesWhatLeadsOut) {
    TempDir outside;
    TempDir vault;
    const fs::path root = fs::canonical(vault.path());
    fs::create_directories(root / "notes");
    fs::create_directory_symlink(outside.path(), root / "escape");
    fs::create_directory_symlink(root / "notes", root / "alias");
    outside.write("x.md", "dışarıda");
    fs::create_symlink(outside.path() / "x.md", root / "link.md");

    using Segments = std::vector<std::string>;
    // The result is the list of segments relative to the canonical root, with the backslash split
    // like a slash.
    EXPECT_EQ(*mirrorFile(root, "a\\b.md", MirrorKind::Note), (Segments{"a", "b.md"}));
    EXPECT_EQ(*mirrorFile(root, "img/a.png", MirrorKind::Any), (Segments{"img", "a.png"}));
    // A link that stays inside resolves to where it leads.
    EXPECT_EQ(*mirrorFile(root, "alias/x.md", MirrorKind::Note), (Segments{"notes", "x.md"}));

    struct Refusal {
        std::string path;
        MirrorKind kind;
        std::string message;
    };
    // Paths the rules reject by their shape or kind get the path message, including a valid note
    // asked for as an attachment. Paths that are well formed but resolve through a link to a place
    // outside the root get the outside-folder message.
    const std::vector<Refusal> refusals = {
        {"../x.md", MirrorKind::Note, "aynaya girmeyen yol: ../x.md"},
        {"/etc/x.md", MirrorKind::Note, "aynaya girmeyen yol: /etc/x.md"},
        {"C:/x.md", MirrorKind::Note, "aynaya girmeyen yol: C:/x.md"},
        {"x.txt", MirrorKind::Note, "aynaya girmeyen yol: x.txt"},
        {"x.md", MirrorKind::Attachment, "aynaya girmeyen yol: x.md"},
        {"x.exe", MirrorKind::Any, "aynaya girmeyen yol: x.exe"},
        {"escape/x.md", MirrorKind::Note, "klasör dışı yol: escape/x.md"},
        {"escape\\deep\\x.png", MirrorKind::Attachment, "klasör dışı yol: escape\\deep\\x.png"},
        {"link.md", MirrorKind::Note, "klasör dışı yol: link.md"},
    };
    for (const auto& r : refusals) {
        auto got = mirrorFile(root, r.path, r.kind);
        ASSERT_FALSE(got) << r.path;
        EXPECT_EQ(got.message(), r.message);
    }
}

TEST(MirrorCollation, CaseFoldedThenCodePointsWithATiebreak) {
    std::vector<std::string> names = {"b.md", "Ä.md",  "a.md",   "B.md", "ä.md",
                                      "A.md", "ab.md", "a/z.md", "Z.md"};
    // Names compare case-folded first, then by raw code points as a tiebreak, which puts "A.md"
    // before "a.md". "/" (0x2F) sorts before "b", so "a/z.md" lands before "ab.md", and "Ä" sorts
    // after every ASCII letter.
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return mirrorCollatesBefore(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"A.md", "a.md", "a/z.md", "ab.md", "B.md", "b.md", "Z.md",
                                               "Ä.md", "ä.md"}))
        << ::testing::PrintToString(names);
}

}  // namespace
}  // namespace velkarin::node_core

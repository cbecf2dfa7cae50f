// Rule files of a working folder: which files count, links, the identity cache, files changing
// while read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "hook_rule_ids.hpp"
#include "hooks/hookify_files.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

using test_support::idsOf;

namespace fs = std::filesystem;
using velkarin::testing::TempDir;

// Tests NodeFileRuleLoader::load over a working folder: which rule files count, which symbolic
// links are followed, the cache of files already read, and files that change during a read.
// ruleText builds a minimal rule file with front matter holding name and pattern, and the body
// "Kural iletisi." as its message. The fixture's loader calls a callback with each file it
// actually reads, which lets tests count reads and change a file mid-read.
std::string ruleText(std::string_view name, std::string_view pattern = "x") {
    return "---\nname: " + std::string(name) + "\npattern: " + std::string(pattern) +
           "\n---\nKural iletisi.\n";
}

// root is the "agent" folder inside work_; outside_ is a separate temporary folder used as a
// target outside the working folder.
class RuleFiles : public ::testing::Test {
  protected:
    fs::path root() const { return work_.path() / "agent"; }
    fs::path rule(const std::string& relative, const std::string& text) const {
        return work_.write("agent/" + relative, text);
    }
    std::vector<std::string> load() { return idsOf(loader_.load(root())); }

    TempDir work_;
    TempDir outside_;
    std::vector<fs::path> reads_;
    // The callback runs for each file read from disk, so the cache is working when reads_ stays
    // empty.
    NodeFileRuleLoader loader_{[this](const fs::path& p) { reads_.push_back(p); }};
};

// Counted are .md files directly in .velkarin/hookify and .claude files named
// hookify.<name>.local.md in any case; the id is the name in lower case, and results are sorted by
// path, .claude first.
TEST_F(RuleFiles, BothFolderFormsInPathOrder) {
    rule(".velkarin/hookify/beta.md", ruleText("B kuralı"));
    rule(".velkarin/hookify/alfa.md", ruleText("A kuralı"));
    rule(".velkarin/hookify/hookify.gama.local.md", ruleText("C kuralı"));
    rule(".velkarin/hookify/notes.txt", ruleText("yok"));
    rule(".velkarin/hookify/README", ruleText("yok"));
    rule(".claude/hookify.Yerel.local.md", ruleText("Yerel kural"));
    rule(".claude/HOOKIFY.Buyuk.LOCAL.MD", ruleText("Büyük harfli"));
    // Without a name between "hookify." and ".local.md" the file does not count.
    rule(".claude/hookify.local.md", ruleText("yok"));
    rule(".claude/hookify.x.md", ruleText("yok"));
    rule(".claude/settings.json", "{}");
    rule(".claude/hookify/inner.md", ruleText("yok"));
    EXPECT_EQ(load(), (std::vector<std::string>{"buyuk", "yerel", "alfa", "beta", "gama"}));
}

// A missing message, an unsafe pattern, no front matter, or a file beyond kMaxFileBytes each give
// no rule and are dropped without failing the load.
TEST_F(RuleFiles, FilesThatGiveNoRuleAreLeftOut) {
    rule(".velkarin/hookify/ok.md", ruleText("Geçerli"));
    rule(".velkarin/hookify/no-message.md", "---\nname: Mesajsız\npattern: x\n---\n");
    rule(".velkarin/hookify/unsafe.md", ruleText("Tehlikeli", "(a+)+b"));
    rule(".velkarin/hookify/plain.md", "Yalnız metin, ön bilgi yok.\n");
    rule(".velkarin/hookify/huge.md",
         ruleText("Büyük") + std::string(NodeFileRuleLoader::kMaxFileBytes, '#'));
    EXPECT_EQ(load(), std::vector<std::string>{"ok"});
}

// A link counts only when it resolves to a regular file inside the working folder; the id comes
// from the link's own name, not its target.
TEST_F(RuleFiles, LinksCountOnlyInsideTheWorkingFolder) {
    rule(".velkarin/hookify/plain.md", ruleText("Düz"));
    const auto inside = rule("kurallar/ic.md", ruleText("İçeride"));
    const auto outside = outside_.write("dis.md", ruleText("Dışarıda"));
    const fs::path dir = root() / ".velkarin/hookify";
    fs::create_symlink(inside, dir / "inside.md");
    fs::create_symlink("../../kurallar/ic.md", dir / "relative.md");
    fs::create_symlink(outside, dir / "outside.md");
    work_.write("komsu.md", ruleText("Komşu"));
    // Points at a file in work_ but above the agent folder, which is outside the working folder.
    fs::create_symlink("../../../komsu.md", dir / "escape.md");
    fs::create_symlink(root(), dir / "root.md");
    fs::create_symlink(dir / "missing", dir / "dangling.md");
    fs::create_directories(dir / "folder.md");
    ASSERT_EQ(::mkfifo((dir / "fifo.md").c_str(), 0600), 0);
    // A folder of rules that is itself a link out of the working folder.
    outside_.write("claude/hookify.sizinti.local.md", ruleText("Sızıntı"));
    fs::create_symlink(outside_.path() / "claude", root() / ".claude");

    EXPECT_EQ(load(), (std::vector<std::string>{"inside", "plain", "relative"}));
}

// The working folder may itself be given through a link; a missing path or a path to a file gives
// no rules.
TEST_F(RuleFiles, WorkingFolderByLinkOrMissing) {
    rule(".velkarin/hookify/alfa.md", ruleText("A kuralı"));
    const fs::path link = work_.path() / "link-to-agent";
    fs::create_symlink(root(), link);
    EXPECT_EQ(idsOf(loader_.load(link)), std::vector<std::string>{"alfa"});
    EXPECT_TRUE(loader_.load(work_.path() / "no-such-folder").empty());
    EXPECT_TRUE(loader_.load(work_.path() / "agent/.velkarin/hookify/alfa.md").empty());  // not a folder
}

TEST_F(RuleFiles, UnchangedFilesComeFromTheCache) {
    const auto a = rule(".velkarin/hookify/alfa.md", ruleText("A kuralı"));
    rule(".velkarin/hookify/bad.md", ruleText("X", "(a+)+"));
    EXPECT_EQ(load(), std::vector<std::string>{"alfa"});
    // The first load reads both files, including the one that gives no rule.
    EXPECT_EQ(reads_.size(), 2u);

    reads_.clear();
    EXPECT_EQ(load(), std::vector<std::string>{"alfa"});
    EXPECT_TRUE(reads_.empty()) << "a file that gave no rule is remembered too";

    // A changed file (other size, so its identity differs even within one clock tick) is read again.
    rule(".velkarin/hookify/alfa.md", "---\nid: yeni-a\nname: Yeni A\npattern: y\n---\nYeni ileti.\n");
    EXPECT_EQ(load(), std::vector<std::string>{"yeni-a"});
    // Only the changed file is read again.
    EXPECT_EQ(reads_, std::vector<fs::path>{a});

    // clear empties the cache, so the next load reads every file again.
    loader_.clear();
    reads_.clear();
    EXPECT_EQ(load(), std::vector<std::string>{"yeni-a"});
    EXPECT_EQ(reads_.size(), 2u);

    // A removed file drops out of the result rather than being served from the cache.
    fs::remove(a);
    EXPECT_TRUE(load().empty());
}

// The callback appends to alfa.md on its first read, so that load skips it while beta still loads.
TEST_F(RuleFiles, AFileThatChangesWhileReadIsSkipped) {
    const auto a = rule(".velkarin/hookify/alfa.md", ruleText("A kuralı"));
    rule(".velkarin/hookify/beta.md", ruleText("B kuralı"));
    bool changed = false;
    NodeFileRuleLoader loader([&](const fs::path& p) {
        if (p != a || changed) return;
        std::ofstream(p, std::ios::app) << "Sonradan eklenen satır.\n";
        changed = true;
    });
    EXPECT_EQ(idsOf(loader.load(root())), std::vector<std::string>{"beta"});
    // Once the file is still, it counts again with its new text.
    const auto rules = loader.load(root());
    ASSERT_EQ(idsOf(rules), (std::vector<std::string>{"alfa", "beta"}));
    // The appended line joins the message, and the trailing newline is dropped.
    EXPECT_EQ(rules[0].message, "Kural iletisi.\nSonradan eklenen satır.");
}

// The callback swaps the file by rename during its first read; that load yields nothing, and the
// next reads the new file.
TEST_F(RuleFiles, AFileReplacedWhileReadIsSkipped) {
    const auto a = rule(".velkarin/hookify/alfa.md", ruleText("A kuralı"));
    bool replaced = false;
    NodeFileRuleLoader loader([&](const fs::path& p) {
        if (replaced) return;
        const fs::path next = p.parent_path() / "next.tmp";
        std::ofstream(next) << ruleText("Yerine geçen");
        fs::rename(next, p);
        replaced = true;
    });
    EXPECT_TRUE(loader.load(root()).empty());
    const auto rules = loader.load(root());
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].name, "Yerine geçen");
}

}  // namespace
}  // namespace velkarin::node_core

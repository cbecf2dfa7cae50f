/*
 * Tests specialist cards: isSpecialistPath accepts only "department/card-id" strings.
 * parseCardFile strips a card's fenced front matter from its body, then checks every field and its
 * match with the file's folder and name. It reports all rule issues after the path, joined by ";
 * ". loadCard and loadCards read cards from a folder on disk, skipping anything that is not a
 * small regular file. Departments come from the fixed list that departmentList and findDepartment
 * return. Card fixtures build a valid card, so each case changes one thing.
 */
#include "specialists/cards.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "card_fixtures.hpp"
#include "specialists/departments.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using fixtures::cardText;
using fixtures::frontMatter;
using fixtures::kBody;
using velkarin::testing::TempDir;

using velkarin::testing::repeat;

// Departments are lower-case ASCII letters, and "x" passes, so the path check ignores the
// department list. Ids start with a lower-case letter or digit and use only those and "-", 2–80
// characters long. "a" plus 79 "b" is 80 and accepted; 81 is not.
TEST(SpecialistPath, OnlyDepartmentSlashCardIdIsAccepted) {
    struct Case {
        std::string path;
        bool ok;
    };
    const Case cases[] = {
        {"muhendislik/kod-inceleme", true},
        {"a/b1", true},
        {"test/0a", true},
        {"ozel/a-", true},
        {"x/a" + repeat("b", 79), true},
        {"x/a" + repeat("b", 80), false},  // 81 characters
        {"muhendislik/a", false},          // an id needs at least two characters
        {"muhendislik/-ab", false},
        {"Muhendislik/kod", false},
        {"muhendislik/Kod", false},
        {"muhendislik/kod_inceleme", false},
        {"muhendislik/kod.md", false},
        {"../kod", false},
        {"muhendislik/../kod", false},
        {"muhendislik/kod/alt", false},
        {"muh3ndislik/kod", false},
        {"/kod", false},
        {"muhendislik/", false},
        {"muhendislik", false},
        {"", false},
        {"muhendislik/kod\n", false},
        {"mühendislik/kod", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSpecialistPath(c.path), c.ok) << c.path;
}

// previous_name maps to previousName, and a quoted description containing a colon stays whole
// text.
TEST(ParseCardFile, ReadsEveryField) {
    const std::string yaml =
        "id: kod-inceleme\n"
        "name: Kod İnceleme\n"
        "original: Code Reviewer\n"
        "department: muhendislik\n"
        "description: \"Değişiklikleri inceler: riskler, testler\"\n"
        "source: agency-agents\n"
        "upstream: engineering/engineering-code-reviewer.md\n"
        "previous_name: Kod Gözden Geçirme\n"
        "enabled: false\n";
    auto card = parseCardFile("muhendislik/kod-inceleme.md", cardText(yaml));
    ASSERT_TRUE(card.ok()) << card.message();
    const CardDefinition& d = card->definition;
    EXPECT_EQ(d.id, "kod-inceleme");
    EXPECT_EQ(d.name, "Kod İnceleme");
    EXPECT_EQ(d.original, "Code Reviewer");
    EXPECT_EQ(d.department, "muhendislik");
    EXPECT_EQ(d.description, "Değişiklikleri inceler: riskler, testler");
    EXPECT_EQ(d.source, "agency-agents");
    EXPECT_EQ(d.upstream, "engineering/engineering-code-reviewer.md");
    EXPECT_EQ(d.previousName, "Kod Gözden Geçirme");
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(card->body, kBody);
}

// A minimal card leaves original, upstream and previousName empty, the description an empty
// string, and enabled true.
TEST(ParseCardFile, OptionalFieldsTakeTheirDefaults) {
    auto card = parseCardFile("test/denetci.md", cardText(frontMatter("denetci", "test")));
    ASSERT_TRUE(card.ok()) << card.message();
    EXPECT_EQ(card->definition.original, std::nullopt);
    EXPECT_EQ(card->definition.description, "");
    EXPECT_EQ(card->definition.upstream, std::nullopt);
    EXPECT_EQ(card->definition.previousName, std::nullopt);
    EXPECT_TRUE(card->definition.enabled);
}

// The byte order mark is dropped, CRLF and lone CR both become LF, and the body loses leading
// blank lines and spaces and its trailing line breaks.
TEST(ParseCardFile, DropsByteOrderMarkNormalisesLineEndsAndTrimsBody) {
    const std::string text =
        "\xEF\xBB\xBF---\r\nid: denetci\r\nname: Denetçi\r\ndepartment: test\r\nsource: yerel\r\n"
        "---\r\n\r\n  Birinci satır, testleri ve kanıtları okuyan denetçinin görevi.\r\n"
        "İkinci satır\rÜçüncü satır\r\n\r\n";
    auto card = parseCardFile("test/denetci.md", text);
    ASSERT_TRUE(card.ok()) << card.message();
    EXPECT_EQ(card->definition.name, "Denetçi");
    EXPECT_EQ(card->body,
              "Birinci satır, testleri ve kanıtları okuyan denetçinin görevi.\nİkinci satır\nÜçüncü satır");
}

// Front matter needs an exact "---" line at the very start and a closing "---" line; any later
// fence belongs to the body. Every miss gives the same message.
TEST(ParseCardFile, FrontMatterFences) {
    const std::string yaml = frontMatter("denetci", "test");
    struct Case {
        std::string name;
        std::string text;
        std::optional<std::string> body;  // nothing: no front matter found
    };
    const Case cases[] = {
        {"closing fence followed by the body", "---\n" + yaml + "---\n" + kBody, kBody},
        {"body on the fence's next line only after a line break",
         "---\n" + yaml + "---\n\n\n" + kBody + "\n\n", kBody},
        {"a later fence belongs to the body", "---\n" + yaml + "---\n" + kBody + "\n---\nson",
         kBody + "\n---\nson"},
        {"opening fence with trailing space", "--- \n" + yaml + "---\n" + kBody, std::nullopt},
        {"four dashes", "----\n" + yaml + "---\n" + kBody, std::nullopt},
        {"no closing fence", "---\n" + yaml + kBody, std::nullopt},
        {"closing fence with text after it", "---\n" + yaml + "---x\n" + kBody, std::nullopt},
        {"text before the fence", "\n---\n" + yaml + "---\n" + kBody, std::nullopt},
        {"empty file", "", std::nullopt},
        {"markdown only", "# Başlık\n" + kBody, std::nullopt},
    };
    for (const auto& c : cases) {
        auto card = parseCardFile("test/denetci.md", c.text);
        if (c.body) {
            ASSERT_TRUE(card.ok()) << c.name << ": " << card.message();
            EXPECT_EQ(card->body, *c.body) << c.name;
        } else {
            ASSERT_FALSE(card.ok()) << c.name;
            EXPECT_EQ(card.message(), "test/denetci.md: Frontmatter bulunamadı (dosya --- ile başlamalı)")
                << c.name;
        }
    }
}

// A closing fence at end of file still closes the front matter; only the empty body's length rule
// fails.
TEST(ParseCardFile, ClosingFenceMayEndTheFile) {
    auto card = parseCardFile("test/denetci.md", "---\n" + frontMatter("denetci", "test") + "---");
    ASSERT_FALSE(card.ok());
    EXPECT_EQ(card.message(), "test/denetci.md: Gövde en az 50 karakter olmalı");
}

// Empty front matter is not a mapping, so it fails the root rule rather than listing each missing
// field.
TEST(ParseCardFile, EmptyFrontMatterIsNotAMapping) {
    auto card = parseCardFile("test/denetci.md", "---\n---\n" + kBody);
    ASSERT_FALSE(card.ok());
    EXPECT_EQ(card.message(), "test/denetci.md: (kök): alan: değer satırlarından oluşmalı");
}

// An upper-case id and an unknown department each yield two issues, a format issue and a mismatch.
// null, ~, true, .5e3, numbers and a bare "original:" are not text. A quoted "true" and "yes" are
// not booleans. Unknown keys are listed in file order.
TEST(ParseCardFile, RuleViolationsAreListedWithTheirFields) {
    const std::string file = "muhendislik/kod.md";
    const std::string base = "id: kod\nname: Kod\ndepartment: muhendislik\nsource: yerel\n";
    struct Case {
        std::string name;
        std::string yaml;
        std::string body;
        std::string issues;
    };
    const Case cases[] = {
        {"missing name", "id: kod\ndepartment: muhendislik\nsource: yerel\n", kBody, "name: zorunlu"},
        {"number as name", "id: kod\nname: 1984\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "name: metin olmalı"},
        {"list as name", "id: kod\nname: [a, b]\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "name: metin olmalı"},
        {"empty name", "id: kod\nname: ''\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "name: en az 1 karakter olmalı"},
        {"name too long", "id: kod\nname: " + repeat("ş", 121) + "\ndepartment: muhendislik\nsource: yerel\n",
         kBody, "name: en çok 120 karakter olmalı"},
        {"original empty", base + "original: ''\n", kBody, "original: en az 1 karakter olmalı"},
        {"original null", base + "original:\n", kBody, "original: metin olmalı"},
        {"null as name", "id: kod\nname: null\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "name: metin olmalı"},
        {"tilde as name", "id: kod\nname: ~\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "name: metin olmalı"},
        {"boolean as name", "id: kod\nname: true\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "name: metin olmalı"},
        {"float as name", "id: kod\nname: .5e3\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "name: metin olmalı"},
        {"description too long", base + "description: " + repeat("a", 601) + "\n", kBody,
         "description: en çok 600 karakter olmalı"},
        {"unknown source", "id: kod\nname: Kod\ndepartment: muhendislik\nsource: github\n", kBody,
         "source: \"agency-agents\" ya da \"yerel\" olmalı"},
        {"agency-agents card without upstream",
         "id: kod\nname: Kod\ndepartment: muhendislik\nsource: agency-agents\n", kBody,
         "upstream: agency-agents kartında upstream (kaynak yol) zorunlu"},
        {"agency-agents card with empty upstream",
         "id: kod\nname: Kod\ndepartment: muhendislik\nsource: agency-agents\nupstream: \"\"\n", kBody,
         "upstream: agency-agents kartında upstream (kaynak yol) zorunlu"},
        {"quoted boolean", base + "enabled: \"true\"\n", kBody, "enabled: true ya da false olmalı"},
        {"YAML 1.1 boolean", base + "enabled: yes\n", kBody, "enabled: true ya da false olmalı"},
        {"unknown keys", base + "renk: mavi\netiket: [x]\n", kBody,
         "(kök): tanınmayan alan: \"renk\", \"etiket\""},
        {"id with upper-case letters", "id: Kod\nname: Kod\ndepartment: muhendislik\nsource: yerel\n", kBody,
         "id: küçük harf ya da rakamla başlayan, küçük harf, rakam ve - içeren 2-80 karakter olmalı; "
         "id \"Kod\" dosya adıyla eşleşmiyor"},
        {"id differs from the file name", "id: baska\nname: Kod\ndepartment: muhendislik\nsource: yerel\n",
         kBody, "id \"baska\" dosya adıyla eşleşmiyor"},
        {"unknown department", "id: kod\nname: Kod\ndepartment: finance\nsource: yerel\n", kBody,
         "department: bilinmeyen bölüm \"finance\"; department \"finance\" klasörle (\"muhendislik\") "
         "eşleşmiyor"},
        {"department differs from the folder", "id: kod\nname: Kod\ndepartment: test\nsource: yerel\n", kBody,
         "department \"test\" klasörle (\"muhendislik\") eşleşmiyor"},
        {"body too short", base, repeat("ğ", 49), "Gövde en az 50 karakter olmalı"},
        {"root is a list", "- id\n- name\n", kBody, "(kök): alan: değer satırlarından oluşmalı"},
        {"root is text", "sadece metin\n", kBody, "(kök): alan: değer satırlarından oluşmalı"},
        {"several faults at once", "name: Kod\ndepartment: muhendislik\n", "kısa",
         "id: zorunlu; source: zorunlu; Gövde en az 50 karakter olmalı"},
    };
    // The expected message is the file path, ": ", then the issues in the order listed.
    for (const auto& c : cases) {
        auto card = parseCardFile(file, cardText(c.yaml, c.body));
        ASSERT_FALSE(card.ok()) << c.name;
        EXPECT_EQ(card.message(), file + ": " + c.issues) << c.name;
    }
}

// Limits count characters: 120 two-byte "ş" pass although the name is 240 bytes, as do 600 "ı" and
// a 50-character body, while 121 "ş" fails above.
TEST(ParseCardFile, LengthsCountCharactersNotBytes) {
    const std::string yaml = "id: kod\nname: " + repeat("ş", 120) +
                             "\ndepartment: muhendislik\nsource: yerel\n" +
                             "description: " + repeat("ı", 600) + "\n";
    auto card = parseCardFile("muhendislik/kod.md", cardText(yaml, repeat("ğ", 50)));
    ASSERT_TRUE(card.ok()) << card.message();
    EXPECT_EQ(card->body, repeat("ğ", 50));
}

// Quoted, block-literal and !!str values stay text, and the block literal keeps its final newline.
TEST(ParseCardFile, QuotedValuesAreTextWhateverTheyLookLike) {
    const std::string yaml =
        "id: \"1984\"\nname: '2024'\ndepartment: muhendislik\nsource: yerel\n"
        "description: |\n  çok satırlı\n  açıklama\nprevious_name: !!str 12\noriginal: \"null\"\n";
    auto card = parseCardFile("muhendislik/1984.md", cardText(yaml));
    ASSERT_TRUE(card.ok()) << card.message();
    EXPECT_EQ(card->definition.id, "1984");
    EXPECT_EQ(card->definition.name, "2024");
    EXPECT_EQ(card->definition.description, "çok satırlı\naçıklama\n");
    EXPECT_EQ(card->definition.previousName, "12");
    EXPECT_EQ(card->definition.original, "null");
}

TEST(ParseCardFile, BrokenYamlIsReportedWithItsPlaceInTheFile) {
    auto card = parseCardFile("muhendislik/kod.md", cardText("id: kod\nname: [Kod\n", kBody));
    ASSERT_FALSE(card.ok());
    EXPECT_TRUE(card.message().starts_with("muhendislik/kod.md: YAML okunamadı: ")) << card.message();
    // The unclosed list opens on the card file's third line.
    EXPECT_NE(card.message().find("(satır 3, "), std::string::npos) << card.message();
    // A YAML fault stops the check: no rule issues follow it.
    EXPECT_EQ(card.message().find(';'), std::string::npos) << card.message();
}

TEST(ParseCardFile, YamlFaults) {
    struct Case {
        std::string name;
        std::string yaml;
        std::string expected;
    };
    const Case cases[] = {
        {"repeated key", "id: kod\nname: Kod\nid: baska\n",
         "YAML okunamadı: \"id\" alanı birden çok kez yazılmış (satır 4, sütun 1)"},
        {"undefined alias", "id: *kod\n",
         "YAML okunamadı: the referenced anchor is not defined (satır 2, sütun 5)"},
        {"two documents", "id: kod\n...\n--- \nname: x\n",
         "YAML okunamadı: ön bilgi tek bir YAML belgesi olmalı"},
        {"tab indentation", "id: kod\nname:\n\t- x\n", ""},
    };
    for (const auto& c : cases) {
        auto card = parseCardFile("muhendislik/kod.md", cardText(c.yaml));
        ASSERT_FALSE(card.ok()) << c.name;
        if (c.expected.empty()) {
            EXPECT_TRUE(card.message().starts_with("muhendislik/kod.md: YAML okunamadı: ")) << card.message();
        } else {
            EXPECT_EQ(card.message(), "muhendislik/kod.md: " + c.expected) << c.name;
        }
    }
}

// 100000 nested brackets must end in a YAML fault instead of exhausting the stack.
TEST(ParseCardFile, DeeplyNestedYamlIsAFaultNotACrash) {
    const std::string yaml = "id: " + repeat("[", 100000) + "\n";
    auto card = parseCardFile("muhendislik/kod.md", cardText(yaml));
    ASSERT_FALSE(card.ok());
    EXPECT_TRUE(card.message().starts_with("muhendislik/kod.md: YAML okunamadı: "))
        << card.message().substr(0, 200);
}

// Invalid bytes in a field and a truncated sequence at the body's end each become U+FFFD rather
// than failing the card.
TEST(ParseCardFile, InvalidUtf8BecomesReplacementCharacters) {
    auto card = parseCardFile("test/denetci.md", cardText(frontMatter("denetci", "test",
                                                                      "description: a\xFF"
                                                                      "b\n"),
                                                          kBody + "\xC3"));
    ASSERT_TRUE(card.ok()) << card.message();
    EXPECT_EQ(card->definition.description,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(card->body, kBody + "\xEF\xBF\xBD");
}

// A cards folder on disk with a few departments.
class CardsFolder : public ::testing::Test {
  protected:
    // Id and department are passed apart from the path, so tests can plant cards that contradict
    // their folder or file name.
    void addCard(const std::string& path, const std::string& id, const std::string& department) {
        dir.write("cards/" + path + ".md", cardText(frontMatter(id, department)));
    }
    fs::path cards() const { return dir / "cards"; }

    TempDir dir;
};

// Requested order is kept, duplicates included. Missing, malformed, escaping, broken and
// mismatched paths are skipped silently, so only three of the ten load.
TEST_F(CardsFolder, LoadsUsableCardsInTheOrderAsked) {
    addCard("muhendislik/kod-inceleme", "kod-inceleme", "muhendislik");
    addCard("test/denetci", "denetci", "test");
    addCard("muhendislik/yanlis-id", "baska-id", "muhendislik");
    addCard("muhendislik/yanlis-bolum", "yanlis-bolum", "test");
    dir.write("cards/muhendislik/bozuk.md", "---\nid: [\n---\n" + kBody);
    dir.write("outside.md", cardText(frontMatter("outside", "muhendislik")));

    const std::vector<std::string> paths{"test/denetci",
                                         "muhendislik/yok",
                                         "muhendislik/yanlis-id",
                                         "Muhendislik/kod",
                                         "../outside",
                                         "muhendislik/../../outside",
                                         "muhendislik/bozuk",
                                         "muhendislik/yanlis-bolum",
                                         "muhendislik/kod-inceleme",
                                         "test/denetci"};
    const auto loaded = loadCards(cards(), paths);
    std::vector<std::string> ids;
    for (const auto& card : loaded) ids.push_back(card.definition.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"denetci", "kod-inceleme", "denetci"}));
}

// A missing folder loads nothing rather than failing.
TEST_F(CardsFolder, MissingCardsFolderLoadsNothing) {
    EXPECT_TRUE(loadCards(dir / "yok", std::vector<std::string>{"test/denetci"}).empty());
}

// loadCard explains the skip: a mismatch carries the parser's message for the ".md" file, a
// malformed path is refused before touching disk, and a missing file's message names its path.
TEST_F(CardsFolder, LoadCardSaysWhyACardIsLeftOut) {
    addCard("muhendislik/yanlis-id", "baska-id", "muhendislik");
    auto wrongId = loadCard(cards(), "muhendislik/yanlis-id");
    ASSERT_FALSE(wrongId.ok());
    EXPECT_EQ(wrongId.message(), "muhendislik/yanlis-id.md: id \"baska-id\" dosya adıyla eşleşmiyor");

    auto badPath = loadCard(cards(), "../x1");
    ASSERT_FALSE(badPath.ok());
    EXPECT_EQ(badPath.message(), "uzman yolu geçersiz: ../x1");

    auto missing = loadCard(cards(), "test/yok");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("test/yok.md"), std::string::npos) << missing.message();
}

// Links to a file and to a folder are followed even when the target lies outside the cards folder.
TEST_F(CardsFolder, FollowsSymbolicLinksToCardsAndFolders) {
    dir.write("shared/ortak.md", cardText(frontMatter("ortak", "destek")));
    addCard("elsewhere/tasarim/arayuz", "arayuz", "tasarim");
    fs::create_directories(cards() / "destek");
    fs::create_symlink(dir / "shared" / "ortak.md", cards() / "destek" / "ortak.md");
    fs::create_symlink(cards() / "elsewhere" / "tasarim", cards() / "tasarim");

    const auto loaded = loadCards(cards(), std::vector<std::string>{"destek/ortak", "tasarim/arayuz"});
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].definition.id, "ortak");
    EXPECT_EQ(loaded[1].definition.id, "arayuz");
}

// A FIFO, a directory, a link to /dev/zero, a broken link and an oversized valid card are each
// refused.
TEST_F(CardsFolder, SkipsWhatIsNotASmallRegularFile) {
    fs::create_directories(cards() / "test");
    ASSERT_EQ(::mkfifo((cards() / "test" / "boru.md").c_str(), 0644), 0);
    fs::create_directories(cards() / "test" / "klasor.md");
    fs::create_symlink("/dev/zero", cards() / "test" / "sifir.md");
    fs::create_symlink(cards() / "test" / "hic.md", cards() / "test" / "kirik.md");
    // A valid card just over the size bound, padded in its body.
    dir.write("cards/test/buyuk.md",
              cardText(frontMatter("buyuk", "test"), kBody + repeat("x", MAX_CARD_FILE_BYTES)));

    for (const char* path : {"test/boru", "test/klasor", "test/sifir", "test/kirik", "test/buyuk"}) {
        auto card = loadCard(cards(), path);
        EXPECT_FALSE(card.ok()) << path;
    }
    EXPECT_NE(loadCard(cards(), "test/boru").message().find("düz bir dosya değil"), std::string::npos);
    // The size message states the bound as 262144 bytes.
    EXPECT_NE(loadCard(cards(), "test/buyuk").message().find("262144 bayttan büyük"), std::string::npos);
}

TEST_F(CardsFolder, LargeCardWithinTheBoundLoads) {
    // The body is 1000 bytes under the bound, leaving room for the front matter, and loads
    // unchanged.
    const std::string body = kBody + repeat("y", MAX_CARD_FILE_BYTES - 1000);
    dir.write("cards/test/genis.md", cardText(frontMatter("genis", "test"), body));
    auto card = loadCard(cards(), "test/genis");
    ASSERT_TRUE(card.ok()) << card.message().substr(0, 200);
    EXPECT_EQ(card->body, body);
}

TEST(Departments, ListInOrderWithLabelsAndDefaults) {
    struct Expected {
        std::string_view id, label;
        bool enabled;
    };
    // Fixed order with labels and defaults; only "merkez" is always on.
    const Expected expected[] = {
        {"merkez", "Sistem", true},
        {"kisisel", "Kişisel", true},
        {"operasyon", "Operasyon", true},
        {"muhendislik", "Mühendislik", true},
        {"test", "Denetim", true},
        {"urun", "Ürün ve Proje", true},
        {"pazarlama", "Pazarlama", true},
        {"arastirma", "Araştırma ve Analiz", true},
        {"destek", "Destek", true},
        {"tasarim", "Tasarım", true},
        {"satis", "Satış", false},
        {"finans", "Finans", false},
        {"saglik", "Sağlık", true},
        {"hukuk", "Hukuk", false},
        {"ozel", "Özel Uzmanlar", false},
        {"oyun", "Oyun Geliştirme", false},
        {"uzamsal", "Uzamsal Bilişim", false},
        {"cbs", "CBS (GIS)", false},
        {"akademik", "Akademik", false},
    };
    const auto list = departmentList();
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].label, expected[i].label);
        EXPECT_EQ(list[i].enabledByDefault, expected[i].enabled) << list[i].id;
        EXPECT_EQ(list[i].alwaysOn, list[i].id == "merkez") << list[i].id;
    }
    // Lookup is exact and case-sensitive: "Saglik" is not found and gives nullptr.
    ASSERT_NE(findDepartment("saglik"), nullptr);
    EXPECT_EQ(findDepartment("saglik")->label, "Sağlık");
    EXPECT_EQ(findDepartment("Saglik"), nullptr);
}

}  // namespace
}  // namespace velkarin::node_core

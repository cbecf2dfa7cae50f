// The pure rules of a bot: package validation, safe paths and the masking of credentials.
#include "bots/bot_package.hpp"

#include <gtest/gtest.h>

#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

// The manifest carries only name and version; the defaults test expects timeoutSec, headless and
// sideEffects to be filled in from this.
const std::string kManifest = R"({"name":"fiyat-takip","version":"1.0.0"})";
const std::string kEntry = "export default async function run() { return 1; }";

// Three files: the TypeScript entry, the manifest and a nested helper. Each case can break one
// rule on a fresh copy while the rest stays valid.
json::object validPackage() {
    return {{"bot.ts", kEntry}, {"bot.json", kManifest}, {"lib/util.js", "export const x = 1;"}};
}

TEST(BotPackage, SafePaths) {
    struct Case {
        std::string path;
        bool safe;
    };
    // Read together, the cases set the limits. A segment of 100 characters passes and 101 fails,
    // and a whole path of 200 characters (99 + 1 + 100) passes while 201 fails. Eight segments
    // pass and nine fail. Empty, '.' and '..' segments are refused, as are a node_modules segment
    // anywhere, a top-level package.json in any letter case, spaces, backslashes and non-ASCII
    // letters.
    const Case cases[] = {
        {"bot.ts", true},
        {"lib/deep/util.js", true},
        {"a-b_c.d/E1.json", true},
        {std::string(99, 'a') + "/" + std::string(100, 'b'), true},
        {"a/b/c/d/e/f/g/h", true},
        {"", false},
        {std::string(100, 'a') + "/" + std::string(100, 'b'), false},
        {"a/b/c/d/e/f/g/h/i", false},  // nine segments
        {std::string(101, 'a'), false},
        {"../x.js", false},
        {"a/../b.js", false},
        {"./x.js", false},
        {"/abs.js", false},
        {"a//b.js", false},
        {"a/", false},
        {"node_modules/x.js", false},
        {"lib/node_modules/x.js", false},
        {"package.json", false},
        {"Package.JSON", false},
        {"lib/package.json", true},
        {"a b.js", false},
        {"a\\b.js", false},
        {"çalış.js", false},
    };
    // Streaming the path into the failure message names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(isSafeBotPath(c.path), c.safe) << c.path;
}

TEST(BotPackage, ProblemsAreCollectedInTheirOrder) {
    // 100 + 1 + 101 = 202 characters, refused on both the segment and the whole-path limit; its
    // message quotes only the first 80 characters.
    const std::string longPath = std::string(100, 'p') + "/" + std::string(101, 'q');
    struct Case {
        std::string name;
        json::value files;
        std::vector<std::string> messages;
    };
    json::object tooMany = validPackage();
    // The three valid files plus 98 padding files make 101, one over the limit.
    for (int i = 0; i < 98; ++i) tooMany["f" + std::to_string(i) + ".js"] = "";
    json::object big = validPackage();
    // 614400 bytes of text plus 133 bytes of names and texts in the other files make 614540 bytes.
    // That is about 600.13 KiB, reported as 601 KB, so sizes are rounded up.
    big["big.txt"] = std::string(600 * 1024, 'x');
    json::object shapeAndSize = validPackage();
    shapeAndSize["big.txt"] = std::string(600 * 1024, 'x');
    shapeAndSize["../up.js"] = "";
    // Removals happen before changes, so a name that is both removed and changed ends up with the
    // new value. The result is wrapped as a json::value because validateBotPackage also receives
    // non-objects, as in the list case.
    auto with = [](const json::object& changes, const std::vector<std::string>& removed = {}) {
        json::object files = validPackage();
        for (const auto& name : removed) files.erase(name);
        for (const auto& [name, value] : changes) files[name] = value;
        return json::value(files);
    };
    // In the shape case every problem is reported, in the order the files were added rather than
    // sorted. n.js is not text, and LIB/util.js clashes with lib/util.js when case is ignored.
    // Entry and manifest problems are likewise collected together, as the no-entry case shows.
    const Case cases[] = {
        {"list", json::array{"bot.ts"}, {"paket bir dosya haritası olmalı (yol → metin)"}},
        {"101 files", tooMany, {"en çok 100 dosya"}},
        {"shape problems, all of them",
         with(json::object{
             {"../x.js", ""}, {"package.json", "{}"}, {"n.js", 1}, {"LIB/util.js", ""}, {longPath, ""}}),
         {"güvensiz yol: ../x.js", "güvensiz yol: package.json", "metin değil: n.js",
          "aynı ad iki kez (harf farkı): LIB/util.js", "güvensiz yol: " + longPath.substr(0, 80)}},
        // Shape problems end the check: neither size nor entry is looked at.
        {"shape first", shapeAndSize, {"güvensiz yol: ../up.js"}},
        {"600 KB", big, {"paket çok büyük: 601 KB (en çok 512 KB)"}},
        {"no entry, no manifest",
         with(json::object{}, {"bot.ts", "bot.json"}),
         {"bot.ts ya da bot.js gerekli", "bot.json gerekli"}},
        {"both entries", with(json::object{{"bot.js", kEntry}}), {"bot.ts ve bot.js birlikte olamaz"}},
        {"manifest not JSON", with(json::object{{"bot.json", "{name:"}}), {"bot.json geçerli JSON değil"}},
        {"bad name",
         with(json::object{{"bot.json", R"({"name":"Fiyat Takip","version":"1.0.0"})"}}),
         {"bot.json · name: küçük harf, rakam ve tire (ör. fiyat-takip)"}},
        {"site with a path",
         with(json::object{{"bot.json", R"({"name":"a","version":"1.0.0","sites":["https://a.com/x"]})"}}),
         {"bot.json · sites.0: geçersiz site: https://a.com/x (yalnız https:// kökeni; yol yok)"}},
        {"wildcard over one label",
         with(json::object{{"bot.json", R"({"name":"a","version":"1.0.0","sites":["https://*.com"]})"}}),
         {"bot.json · sites.0: geçersiz site: https://*.com (yalnız https:// kökeni; yol yok)"}},
        {"plain HTTP off loopback",
         with(json::object{{"bot.json", R"({"name":"a","version":"1.0.0","sites":["http://example.com"]})"}}),
         {"bot.json · sites.0: geçersiz site: http://example.com (yalnız https:// kökeni; yol yok)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = validateBotPackage(c.files);
        EXPECT_EQ(check.messages, c.messages);
        // Any reported problem leaves ok() false and no entry chosen.
        EXPECT_FALSE(check.ok());
        EXPECT_TRUE(check.entry.empty());
    }
    // A manifest that is not an object is refused at its top level.
    const auto top = validateBotPackage(with(json::object{{"bot.json", "[1]"}}));
    ASSERT_EQ(top.messages.size(), 1u);
    EXPECT_TRUE(top.messages[0].starts_with("bot.json: ")) << top.messages[0];
}

TEST(BotPackage, AValidPackageGivesItsManifestWithDefaultsAndItsEntry) {
    auto check = validateBotPackage(json::value(validPackage()));
    ASSERT_TRUE(check.ok()) << check.messages.front();
    EXPECT_EQ(check.entry, "bot.ts");
    // kManifest sets none of timeoutSec, headless or sideEffects, so these values come from the
    // validator's defaults.
    EXPECT_EQ(check.manifest.at("timeoutSec"), 120);
    EXPECT_EQ(check.manifest.at("headless"), true);
    EXPECT_EQ(check.manifest.at("sideEffects"), false);

    json::object js = validPackage();
    js.erase("bot.ts");
    js["bot.js"] = kEntry;
    js["bot.json"] =
        R"({"name":"a","version":"1.0.0","sites":["HTTPS://Shop.Example.com:443/","http://127.0.0.1:8080"]})";
    check = validateBotPackage(json::value(js));
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check.entry, "bot.js");
    EXPECT_EQ(check.manifest.at("sites"), (json::array{"https://shop.example.com", "http://127.0.0.1:8080"}));

    // Exactly 512 KiB of paths and texts is allowed.
    json::object edge = validPackage();
    // The size counts every path and its text. The 133 bytes of validPackage plus the 7-byte name
    // pad.txt bring the first pad to exactly 524288 bytes; one byte more gives 524289, reported as
    // 513 KB.
    size_t bytes = 0;
    for (const auto& [k, v] : edge) bytes += k.size() + v.as_string().size();
    edge["pad.txt"] = std::string(512 * 1024 - bytes - 7, 'x');
    EXPECT_TRUE(validateBotPackage(json::value(edge)).ok());
    edge["pad.txt"] = std::string(512 * 1024 - bytes - 6, 'x');
    EXPECT_EQ(validateBotPackage(json::value(edge)).messages,
              std::vector<std::string>{"paket çok büyük: 513 KB (en çok 512 KB)"});
}

TEST(BotSecrets, ValuesOfFourCharactersOrMoreLongestFirstWithoutRepeats) {
    const auto secrets = common::parseJson(
        R"({"site":{"user":"abc","pass":"hunter22"},"mail":{"key":"hunter22","token":"longersecret","pin":"ğüşi"}})");
    // The three-letter user name is dropped, and hunter22 appears once though two keys in
    // different objects hold it. The order is by length, longest first.
    const auto values = botSecretValues(*secrets);
    EXPECT_EQ(values, (std::vector<std::string>{"longersecret", "hunter22", "ğüşi"}));
    // An empty object yields no values.
    EXPECT_TRUE(botSecretValues(json::object{}).empty());
}

TEST(BotSecrets, MaskingTextsAndJson) {
    const std::vector<std::string> values = {"longersecret", "hunter22", "ğüşi", "say \"hi\"", "1234"};
    struct TextCase {
        std::string in, out;
    };
    // Each occurrence becomes four bullets whatever its length, so two adjacent hunter22 copies
    // give eight bullets.
    const TextCase texts[] = {
        {"abc hunter22 longersecret", "abc •••• ••••"},
        {"hunter22hunter22", "••••••••"},
        {"x ğüşi y", "x •••• y"},
        {"nothing here", "nothing here"},
    };
    for (const auto& c : texts) EXPECT_EQ(maskBotSecrets(c.in, values), c.out);

    // In JSON each value is looked for in its escaped form.
    const auto masked = maskBotValue(
        *common::parseJson(R"({"a":"x hunter22","q":"she said say \"hi\"","n":[1,"1234"]})"), values);
    EXPECT_EQ(masked, *common::parseJson(R"({"a":"x ••••","q":"she said ••••","n":[1,"••••"]})"));
    // A credential's digits inside a number would break the JSON text: it comes back as a masked text.
    const auto number = maskBotValue(*common::parseJson(R"({"n":912345})"), values);
    // 912345 contains 1234, so the result is a JSON string holding the serialised, masked object
    // rather than an object.
    EXPECT_EQ(number, json::value(R"({"n":9••••5})"));
    // Nothing to mask: the value as it was.
    EXPECT_EQ(maskBotValue(json::value(42), {}), json::value(42));
}

}  // namespace
}  // namespace velkarin::node_core

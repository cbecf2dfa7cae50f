/*
 * Checks the bot manifest schema, the bot_run validator and the runner-event validator by feeding
 * them JSON. On success a test compares the normalised value that comes back; on failure it
 * compares the single problem reported, as a dotted path plus a message. Two helpers build a
 * minimal valid manifest and a minimal valid run. Most tests copy one of them, swap a single
 * member and validate, so each case isolates one rule. expectValid and expectProblem come from the
 * shared wire test helpers and carry the assertions, and isSemver is tested on its own because the
 * version rule rests on it.
 */
#include "velkarin/protocol/bot_manifest.hpp"

#include <gtest/gtest.h>

#include "wire_test_helpers.hpp"

namespace velkarin::protocol {
namespace {

using test::expectProblem;
using test::expectValid;
using test::parse;

// Smallest manifest the schema accepts: only name and version are given, and a manifest without
// version is refused as required (see ProblemsCarryDottedPaths), so every other member comes from
// defaults.
json::object manifest() {
    return parse(R"({"name":"fiyat-takip","version":"1.0.0"})").get_object();
}

// Minimal valid bot_run envelope. timeoutSec is present because the run's own timeout is required
// (see the erase case at the end of ProblemsCarryDottedPaths), while input and secrets are left
// out so their defaults can be checked.
json::object botRun() {
    return json::object{
        {"t", "bot_run"},
        {"runId", "run-1"},
        {"botId", "bot 1"},
        {"manifest", manifest()},
        {"files", json::object{{"bot.ts", "export default async () => 1"}, {"bot.json", "{}"}}},
        {"timeoutSec", 60}};
}

TEST(BotManifest, DefaultsAreApplied) {
    auto v = expectValid(botManifestSchema().validate(manifest()));
    // The whole normalised manifest is compared, so this also shows no unexpected member is added;
    // schedule defaults to an explicit null rather than being left out.
    EXPECT_EQ(v, parse(R"({"name":"fiyat-takip","version":"1.0.0","description":"","inputs":{"type":"object"},
        "outputs":{"type":"object"},"sites":[],"credentials":[],"sideEffects":false,"timeoutSec":120,
        "headless":true,"schedule":null})"));
}

TEST(BotManifest, SemanticVersions) {
    // Accepted forms follow Semantic Versioning: pre-release identifiers may be alphanumeric,
    // contain hyphens ("--dash" has the identifier "-dash"), or be numeric without leading zeros,
    // and build metadata may follow a plus sign.
    for (const char* good :
         {"0.0.0", "1.0.0", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
          "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0--dash"}) {
        EXPECT_TRUE(isSemver(good)) << good;
    }
    // Refused: other than three core numbers, leading zeros in a core or numeric pre-release part,
    // a v prefix, empty pre-release or build parts, empty dot-separated identifiers, and
    // surrounding whitespace or a newline, so the whole string must match, not just a prefix.
    for (const char* bad : {"1", "1.0", "1.0.0.0", "01.0.0", "1.02.0", "1.0.0-01", "v1.0.0", "1.0.0-",
                            "1.0.0+", "1.0.0-a..b", " 1.0.0", "1.0.0\n", "a.b.c"}) {
        EXPECT_FALSE(isSemver(bad)) << bad;
    }
}

TEST(BotManifest, RefusesBadMembersWithTheirMessages) {
    struct Case {
        const char* member;
        const char* json;
        const char* path;
        const char* message;
    };
    const char* nameMessage = "küçük harf, rakam ve tire (ör. fiyat-takip)";
    // Each row replaces one member of the valid manifest, so the listed path and message are the
    // only problem expected. Upper case, a doubled hyphen, a leading hyphen and an underscore in
    // name all share one format message, while the empty name gets the minimum-length message
    // instead.
    const Case cases[] = {
        {"name", R"("Fiyat")", "name", nameMessage},
        {"name", R"("fiyat--takip")", "name", nameMessage},
        {"name", R"("-fiyat")", "name", nameMessage},
        {"name", R"("fiyat_takip")", "name", nameMessage},
        {"name", R"("")", "name", "en az 1 karakter olmalı"},
        {"version", R"("1.0")", "version", "sürüm semver olmalı (ör. 1.0.0)"},
        {"version", R"(1)", "version", "metin olmalı"},
        {"description", R"(5)", "description", "metin olmalı"},
        {"inputs", R"({"type":"array"})", "inputs.type", "şunlardan biri olmalı: object"},
        {"outputs", R"([])", "outputs", "nesne olmalı"},
        {"sites", R"(["https://example.com/login"])", "sites.0",
         "geçersiz site: https://example.com/login (yalnız https:// kökeni; yol yok)"},
        {"sites", R"(["https://a.com","http://example.com"])", "sites.1",
         "geçersiz site: http://example.com (yalnız https:// kökeni; yol yok)"},
        {"credentials", R"([{"name":"Site","fields":["user"]}])", "credentials.0.name", "biçimi geçersiz"},
        {"credentials", R"([{"name":"site","fields":[]}])", "credentials.0.fields", "en az 1 öğe olmalı"},
        {"credentials", R"([{"name":"site","fields":["user","pass","user"]}])", "credentials.0.fields",
         "alan adları tekrar edemez"},
        {"credentials", R"([{"name":"site","fields":["user-name"]}])", "credentials.0.fields.0",
         "biçimi geçersiz"},
        {"credentials",
         R"([{"name":"a","fields":["x"]},{"name":"b","fields":["x"]},{"name":"a","fields":["y"]}])",
         "credentials", "giriş bilgisi adları tekrar edemez"},
        {"sideEffects", R"("yes")", "sideEffects", "true ya da false olmalı"},
        {"timeoutSec", R"(4)", "timeoutSec", "en az 5 olmalı"},
        {"timeoutSec", R"(901)", "timeoutSec", "en çok 900 olmalı"},
        {"timeoutSec", R"(30.5)", "timeoutSec", "tam sayı olmalı"},
        {"headless", R"(null)", "headless", "true ya da false olmalı"},
        {"schedule", R"("every day")", "schedule", "geçersiz cron ifadesi"},
        {"schedule", R"("0 0 30 2 *")", "schedule", "geçersiz cron ifadesi"},
        {"schedule", R"(5)", "schedule", "metin olmalı"},
    };
    // Duplicates are reported at their container: repeated field names at credentials.0.fields,
    // and a repeated credential name (the third entry) at credentials itself. Both a malformed
    // cron string and a day February lacks get the same generic schedule message, not the reasons
    // cron_test expects.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + "=" + c.json);
        auto m = manifest();
        // Assigning through operator[] adds the member or replaces it, so one loop covers members
        // the base manifest lacks as well as name and version.
        m[c.member] = parse(c.json);
        expectProblem(botManifestSchema().validate(std::move(m)), c.path, c.message);
    }
}

// Each limit is probed one past its maximum, starting again from the base manifest so an earlier
// oversize member cannot hide a later one.
TEST(BotManifest, CountsAndLengthsAreLimited) {
    auto m = manifest();
    m["name"] = std::string(65, 'a');
    expectProblem(botManifestSchema().validate(m), "name", "en çok 64 karakter olmalı");
    m = manifest();
    // "1.0.0-" is 6 characters, so 59 more makes 65, one over the 64 limit, while the string is
    // still valid semver.
    m["version"] = "1.0.0-" + std::string(59, 'a');
    expectProblem(botManifestSchema().validate(m), "version", "en çok 64 karakter olmalı");
    m = manifest();
    m["description"] = std::string(501, 'd');
    expectProblem(botManifestSchema().validate(m), "description", "en çok 500 karakter olmalı");
    m = manifest();
    json::array sites;
    for (int i = 0; i < 51; ++i)
        sites.push_back(json::string("https://s" + std::to_string(i) + ".example.com"));
    m["sites"] = sites;
    expectProblem(botManifestSchema().validate(m), "sites", "en çok 50 öğe olmalı");
    m = manifest();
    m["sites"] = json::array{json::string("https://" + std::string(290, 'a') + ".com/")};
    expectProblem(botManifestSchema().validate(m), "sites.0", "en çok 300 karakter olmalı");
    m = manifest();
    json::array creds;
    for (int i = 0; i < 21; ++i)
        creds.push_back(json::object{{"name", "c" + std::to_string(i)}, {"fields", {"x"}}});
    m["credentials"] = creds;
    expectProblem(botManifestSchema().validate(m), "credentials", "en çok 20 öğe olmalı");
    m = manifest();
    // Eleven identical fields break both the count and the duplicate rule, and the count message
    // is the one expected at credentials.0.fields.
    m["credentials"] = json::array{json::object{{"name", "c"}, {"fields", json::array(11, "x")}}};
    expectProblem(botManifestSchema().validate(m), "credentials.0.fields", "en çok 10 öğe olmalı");
    m = manifest();
    // "0 0 * * *" is 9 characters plus 92 spaces makes 101. Surrounding whitespace is accepted by
    // the cron check, so only the length rule can refuse this.
    m["schedule"] = "0 0 * * *" + std::string(92, ' ');
    expectProblem(botManifestSchema().validate(m), "schedule", "en çok 100 karakter olmalı");
}

TEST(BotManifest, SitesAreNormalisedAndDeduplicated) {
    auto m = manifest();
    m["sites"] = parse(
        R"(["https://Example.com/","https://example.com:443","https://*.shop.com","http://localhost:3000",
        "https://*.SHOP.com"])");
    // A cron shortcut is stored as written, not expanded into five fields.
    m["schedule"] = "@daily";
    m["inputs"] = parse(R"({"type":"object","properties":{"q":{"type":"string"}},"required":["q"]})");
    auto v = expectValid(botManifestSchema().validate(m));
    EXPECT_EQ(v.at("sites"),
              parse(R"(["https://example.com","https://*.shop.com","http://localhost:3000"])"));
    EXPECT_EQ(v.at("schedule"), "@daily");
    // Other members of the JSON-schema objects are kept.
    EXPECT_EQ(v.at("inputs").at("required"), parse(R"(["q"])"));
}

TEST(BotRun, AMinimalRunGetsItsDefaults) {
    // The embedded manifest goes through the same schema, so it also gets its defaults, such as
    // timeoutSec 120, while the run's own input and secrets default to empty objects.
    auto v = expectValid(validateBotRun(botRun()));
    EXPECT_EQ(v.at("input"), json::object());
    EXPECT_EQ(v.at("secrets"), json::object());
    EXPECT_EQ(v.at("manifest").at("timeoutSec"), 120);
}

TEST(BotRun, ProblemsCarryDottedPaths) {
    struct Case {
        const char* member;
        const char* json;
        const char* path;
        const char* message;
    };
    // Paths join member names with dots as they stand, so the file key bot.ts yields files.bot.ts,
    // and problems inside the embedded manifest carry a manifest. prefix. secrets must map names
    // to objects of strings, and the string "60" for timeoutSec gets the integer message.
    const Case cases[] = {
        {"runId", R"("run 1")", "runId", "biçimi geçersiz"},
        {"runId", R"(12)", "runId", "metin olmalı"},
        {"botId", R"("")", "botId", "en az 1 karakter olmalı"},
        {"files", R"({"bot.ts":5})", "files.bot.ts", "metin olmalı"},
        {"files", R"(["bot.ts"])", "files", "nesne olmalı"},
        {"input", R"([])", "input", "nesne olmalı"},
        {"secrets", R"({"site":"pw"})", "secrets.site", "nesne olmalı"},
        {"secrets", R"({"site":{"pass":7}})", "secrets.site.pass", "metin olmalı"},
        {"timeoutSec", R"(1000)", "timeoutSec", "en çok 900 olmalı"},
        {"timeoutSec", R"("60")", "timeoutSec", "tam sayı olmalı"},
        {"manifest", R"({"name":"a","version":"1.0.0","sites":["ftp://x.com"]})", "manifest.sites.0",
         "geçersiz site: ftp://x.com (yalnız https:// kökeni; yol yok)"},
        {"manifest", R"({"name":"a"})", "manifest.version", "gerekli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + "=" + c.json);
        auto r = botRun();
        r[c.member] = parse(c.json);
        expectProblem(validateBotRun(std::move(r)), c.path, c.message);
    }
    auto r = botRun();
    // 4097 characters is one over the 4096 limit on a single secret value.
    r["secrets"] = json::object{{"site", json::object{{"pass", std::string(4097, 'p')}}}};
    expectProblem(validateBotRun(r), "secrets.site.pass", "en çok 4096 karakter olmalı");
    r = botRun();
    // Removing timeoutSec shows the run's own timeout is required, unlike the manifest's, which
    // defaults to 120.
    r.erase("timeoutSec");
    expectProblem(validateBotRun(r), "timeoutSec", "gerekli");
}

TEST(BotEvents, ValidatesRunnerEvents) {
    // level and mime are optional, log text may be empty, an artifact of size 0 may carry empty
    // data, and a result without output is accepted.
    for (const char* good : {
             R"({"type":"log","text":"merhaba"})",
             R"({"type":"log","level":"warn","text":""})",
             R"({"type":"artifact","name":"shot.png","size":3,"data":"AAAA"})",
             R"({"type":"artifact","name":"a","mime":"text/plain","size":0,"data":""})",
             R"({"type":"artifact","name":"x.bin","size":1,"data":"AA=="})",
             R"({"type":"result","output":{"price":12.5}})",
             R"({"type":"result"})",
             R"({"type":"error","message":"Error: boom"})",
             R"({"type":"exit","status":"ok","durationMs":0})",
         }) {
        expectValid(validateBotEvent(parse(good)));
    }
    EXPECT_EQ(expectValid(validateBotEvent(parse(R"({"type":"log","text":"x"})"))).at("level"), "info");
    EXPECT_EQ(expectValid(validateBotEvent(parse(R"({"type":"artifact","name":"a","size":0,"data":""})")))
                  .at("mime"),
              "application/octet-stream");

    // Artifact names starting with a dot or containing a slash are refused, and size must lie in 0
    // to 10485760 (10 MiB). data is refused for a character outside the base64 alphabet and for a
    // lone character that cannot form a base64 group. An unknown type is reported at the type path
    // with the list of allowed types.
    const std::tuple<const char*, const char*, const char*> bad[] = {
        {R"({"type":"log","level":"debug","text":"x"})", "level", "şunlardan biri olmalı: info, warn, error"},
        {R"({"type":"artifact","name":".hidden","size":1,"data":"AA=="})", "name", "biçimi geçersiz"},
        {R"({"type":"artifact","name":"a/b","size":1,"data":"AA=="})", "name", "biçimi geçersiz"},
        {R"({"type":"artifact","name":"a","size":-1,"data":""})", "size", "en az 0 olmalı"},
        {R"({"type":"artifact","name":"a","size":10485761,"data":""})", "size", "en çok 10485760 olmalı"},
        {R"({"type":"artifact","name":"a","size":1,"data":"A!=="})", "data", "base64 olmalı"},
        {R"({"type":"artifact","name":"a","size":1,"data":"A"})", "data", "base64 olmalı"},
        {R"({"type":"exit","status":"killed","durationMs":1})", "status",
         "şunlardan biri olmalı: ok, failed, timeout, cancelled"},
        {R"({"type":"exit","status":"ok","durationMs":-1})", "durationMs", "en az 0 olmalı"},
        {R"({"type":"progress"})", "type", "şunlardan biri olmalı: log, artifact, result, error, exit"},
    };
    for (const auto& [event, path, message] : bad) {
        SCOPED_TRACE(event);
        expectProblem(validateBotEvent(parse(event)), path, message);
    }
}

TEST(BotEvents, ResultOutputIsLimitedTo64KiBOfJson) {
    // {"s":"<x * n>"} is n + 8 bytes of JSON text.
    json::object fits{{"type", "result"}, {"output", json::object{{"s", std::string(65536 - 8, 'x')}}}};
    // With n = 65536 - 8 the output serialises to exactly 65536 bytes and is still accepted, so
    // the limit is inclusive.
    expectValid(validateBotEvent(fits));
    json::object over{{"type", "result"}, {"output", json::object{{"s", std::string(65536 - 7, 'x')}}}};
    // One more character makes 65537 bytes, and the problem is reported at output.
    expectProblem(validateBotEvent(over), "output", "çıktı en çok 64 KB JSON");
}

}  // namespace
}  // namespace velkarin::protocol

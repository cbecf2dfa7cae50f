// The node's own rule evaluation: one event (evaluateNodeHooks) and the check around a tool call of
// the API harness (evaluateCliHook).
#include "hooks/hook_evaluate.hpp"

#include <gtest/gtest.h>

#include "hooks/hook_builtins.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

namespace json = common::json;
using velkarin::testing::TempDir;

// Tests the node's rule evaluation through evaluateNodeHooks for a single event and
// evaluateCliHook for a whole tool call, with small builders for inputs. fieldsWith fills a
// HookFields array indexed by each HookField's numeric value, and leaves every field it is not
// given as an empty string. The options overloads choose the rule source: built-in rules under a
// profile, an explicit rule list held by pointer, or a working folder read through a
// NodeFileRuleLoader. Most cases are tables checking matched rule ids in order, the blocked and
// wouldBlock flags, warnings and error strings. check and settings wrap evaluateCliHook, parsing
// the raw tool input as a JSON object.
HookFields fieldsWith(std::initializer_list<std::pair<HookField, std::string>> values) {
    HookFields f;
    for (const auto& [field, text] : values) f[static_cast<size_t>(field)] = text;
    return f;
}

// Keeps the ruleId of each match in result order, so one comparison checks both which rules fired
// and their order.
std::vector<std::string> matchedIds(const NodeHookResult& r) {
    std::vector<std::string> ids;
    for (const auto& m : r.matches) ids.push_back(m.ruleId);
    return ids;
}

// minProfile is Minimal so the rule runs under every profile; name and message are derived from
// the id, e.g. "r1" gives "El kuralı r1" and "ileti r1". enabled and source keep their defaults,
// and the test below shows a default source reports as File.
HookRule handRule(std::string id, HookEvent event, HookAction action, std::vector<HookCondition> conditions) {
    HookRule r;
    r.id = std::move(id);
    r.name = "El kuralı " + r.id;
    r.event = event;
    r.action = action;
    r.minProfile = HookProfile::Minimal;
    r.conditions = std::move(conditions);
    r.message = "ileti " + r.id;
    return r;
}

// Leaves rules unset, and the table below shows built-in rule ids matching under these options.
NodeHookOptions options(HookProfile profile, bool dryRun = false) {
    NodeHookOptions o;
    o.profile = profile;
    o.dryRun = dryRun;
    return o;
}

// Only the address of the caller's vector is stored, so the vector must outlive the
// evaluateNodeHooks call; the profile keeps its default.
NodeHookOptions options(const std::vector<HookRule>& rules) {
    NodeHookOptions o;
    o.rules = &rules;
    return o;
}

// The loader is held by pointer as well and must stay alive for the call; rule files are looked up
// under cwd.
NodeHookOptions options(HookProfile profile, const std::filesystem::path& cwd, NodeFileRuleLoader& loader) {
    NodeHookOptions o = options(profile);
    o.cwd = cwd;
    o.loader = &loader;
    return o;
}

// One row per event, fields and profile, with the expected matched ids and whether the call
// blocks.
TEST(EvaluateNodeHooks, BuiltinRulesUnderEachProfile) {
    using enum HookProfile;
    struct Case {
        HookEvent event;
        HookFields fields;
        HookProfile profile;
        std::vector<std::string> matched;
        bool blocked;
    };
    const auto rmRoot = fieldsWith({{HookField::Command, "rm -rf /"}});
    const auto noVerify = fieldsWith({{HookField::Command, "git commit -m 'x' --no-verify"}});
    const auto consoleLog = fieldsWith({{HookField::NewText, "console.log(x)"}});
    // Rows show the rm rule matching "RM -RF ~/" regardless of case but not "-fr" or a relative
    // build path, --no-verify needing Standard and a whole word, console.log firing only under
    // Strict as a warning, and a token-shaped secret blocking even under Minimal.
    const Case cases[] = {
        {HookEvent::Bash, rmRoot, Minimal, {"builtin-rm-rf"}, true},
        {HookEvent::Bash, rmRoot, Standard, {"builtin-rm-rf"}, true},
        {HookEvent::Bash, rmRoot, Strict, {"builtin-rm-rf"}, true},
        {HookEvent::Bash, fieldsWith({{HookField::Command, "RM -RF ~/"}}), Minimal, {"builtin-rm-rf"}, true},
        {HookEvent::Bash, fieldsWith({{HookField::Command, "rm -fr ../x"}}), Minimal, {}, false},
        {HookEvent::Bash, fieldsWith({{HookField::Command, "rm -rf build/"}}), Strict, {}, false},
        {HookEvent::Bash, noVerify, Minimal, {}, false},
        {HookEvent::Bash, noVerify, Standard, {"builtin-git-no-verify"}, true},
        {HookEvent::Bash, noVerify, Strict, {"builtin-git-no-verify"}, true},
        {HookEvent::Bash,
         fieldsWith({{HookField::Command, "git push origin --no-verifyx"}}),
         Strict,
         {},
         false},
        {HookEvent::File, consoleLog, Standard, {}, false},
        {HookEvent::File, consoleLog, Strict, {"builtin-console-log"}, false},
        {HookEvent::Tool, rmRoot, Strict, {}, false},  // bash rules only see bash events
        {HookEvent::File,
         fieldsWith({{HookField::Content, "k = 'ghp_" + std::string(24, 'a') + "'"}}),
         Minimal,
         {"builtin-secret-write"},
         true},
    };
    for (const auto& c : cases) {
        const auto r = evaluateNodeHooks({c.event, c.fields}, options(c.profile));
        EXPECT_EQ(matchedIds(r), c.matched)
            << hookProfileName(c.profile) << " " << c.fields[0] << c.fields[2];
        EXPECT_EQ(r.blocked, c.blocked);
        // Without dry run the would-be verdict equals the real one.
        EXPECT_EQ(r.wouldBlock, c.blocked);
        // The result reports the profile it was evaluated under.
        EXPECT_EQ(r.profile, c.profile);
        EXPECT_TRUE(r.errors.empty());
    }
}

// Under dry run with Strict, both the secret rule and the console.log rule match, yet nothing
// blocks; wouldBlock still reports what a real run would do.
TEST(EvaluateNodeHooks, WarningsMatchesAndDryRun) {
    const auto r = evaluateNodeHooks(
        {HookEvent::File,
         fieldsWith({{HookField::NewText, "console.log("}, {HookField::Content, "AKIA1234567890ABCDEF"}})},
        options(HookProfile::Strict, true));
    EXPECT_FALSE(r.blocked);
    EXPECT_TRUE(r.wouldBlock);
    EXPECT_TRUE(r.dryRun);
    // The blocking secret rule comes first, then the warning rule.
    ASSERT_EQ(matchedIds(r), (std::vector<std::string>{"builtin-secret-write", "builtin-console-log"}));
    EXPECT_EQ(r.matches[0].action, HookAction::Block);
    EXPECT_EQ(r.matches[0].source, HookSource::Builtin);
    EXPECT_EQ(r.matches[1].ruleName, "Strict profilde console.log uyarısı");
    // Only the Warn match appears as a warning, in the form "ruleName: message".
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{"Strict profilde console.log uyarısı: Strict profil uyarısı: kodda "
                                       "`console.log(` kalmış; yapılandırılmış günlük veya temizlik "
                                       "önerilir."});
}

// Each row runs one Warn rule with a single condition on Command and checks only whether it
// matched.
TEST(EvaluateNodeHooks, ConditionsCompareAsStated) {
    using enum HookOperator;
    struct Case {
        HookOperator op;
        std::string pattern;
        std::string value;
        bool matched;
    };
    // MAX_INPUT_CHARS - 1 letters, so after the input is cut to MAX_INPUT_CHARS characters only
    // the "n" of "needle" survives: "an" still matches across the cut while "needl" and "needle"
    // do not.
    const std::string longPrefix(MAX_INPUT_CHARS - 1, 'a');
    // MAX_INPUT_CHARS copies of a two-byte character. Dropping the first two bytes leaves
    // MAX_INPUT_CHARS - 1 characters, so an appended "x" is the last kept character and "şx"
    // matches; appended to the full string, "x" falls past the cut. This shows the cut counts
    // characters rather than bytes.
    const std::string turkish = [] {
        std::string s;
        for (size_t i = 0; i < MAX_INPUT_CHARS; ++i) s += "ş";
        return s;
    }();
    // String operators compare exactly and case-sensitively (".SQL" does not end "a.sql"), while
    // regex_match ignores case; on empty input not_contains holds, contains fails and "^$"
    // matches.
    const Case cases[] = {
        {Contains, "Prod", "deploy prod", false},  // exact, case-sensitive
        {Contains, "prod", "deploy prod", true},
        {NotContains, "prod", "", true},
        {Contains, "x", "", false},
        {StartsWith, "git ", "git push", true},
        {StartsWith, "push", "git push", false},
        {EndsWith, ".SQL", "a.sql", false},
        {RegexMatch, "DROP\\s+TABLE", "drop   table users", true},  // case-insensitive
        {RegexMatch, "^$", "", true},
        {RegexMatch, "needle", longPrefix + "needle", false},  // beyond the first 65536 characters
        {RegexMatch, "needl", longPrefix + "needle", false},
        {RegexMatch, "an", longPrefix + "needle", true},    // "a" then "n" straddle the cut
        {RegexMatch, "şx", turkish.substr(2) + "x", true},  // characters, not bytes
        {RegexMatch, "x", turkish + "x", false},
    };
    for (const auto& c : cases) {
        const std::vector<HookRule> rules{
            handRule("r1", HookEvent::Bash, HookAction::Warn, {{HookField::Command, c.op, c.pattern}})};
        const auto r =
            evaluateNodeHooks({HookEvent::Bash, fieldsWith({{HookField::Command, c.value}})}, options(rules));
        EXPECT_EQ(!r.matches.empty(), c.matched)
            << hookOperatorName(c.op) << " " << c.pattern << " on " << c.value.substr(0, 40) << "… ("
            << c.value.size() << " bytes)";
        EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    }
}

// Five rules on the same input; only "both" may match.
TEST(EvaluateNodeHooks, SkippedRulesAndFirstFailingCondition) {
    HookRule disabled = handRule("disabled", HookEvent::Bash, HookAction::Block,
                                 {{HookField::Command, HookOperator::Contains, "x"}});
    // A disabled rule is skipped before any condition is looked at.
    disabled.enabled = false;
    HookRule strictOnly = handRule("strict-only", HookEvent::Bash, HookAction::Block,
                                   {{HookField::Command, HookOperator::Contains, "x"}});
    // options(rules) leaves the profile at its default, and this rule does not match, so that
    // default ranks below Strict.
    strictOnly.minProfile = HookProfile::Strict;
    // A rule with no conditions never matches.
    const HookRule noConditions = handRule("empty", HookEvent::Bash, HookAction::Block, {});
    // The unsafe second condition is never reached: the first already failed.
    const HookRule shortCut = handRule("short-cut", HookEvent::Bash, HookAction::Block,
                                       {{HookField::Command, HookOperator::Contains, "nope"},
                                        {HookField::Command, HookOperator::RegexMatch, "(a+)+"}});
    // Every condition must hold: "x y" both contains and starts with "x".
    const HookRule both = handRule("both", HookEvent::Bash, HookAction::Warn,
                                   {{HookField::Command, HookOperator::Contains, "x"},
                                    {HookField::Command, HookOperator::StartsWith, "x"}});
    const std::vector<HookRule> rules{disabled, strictOnly, noConditions, shortCut, both};
    const auto r =
        evaluateNodeHooks({HookEvent::Bash, fieldsWith({{HookField::Command, "x y"}})}, options(rules));
    EXPECT_EQ(matchedIds(r), std::vector<std::string>{"both"});
    EXPECT_EQ(r.matches[0].source, HookSource::File) << "a rule without a source reports as a file rule";
    EXPECT_TRUE(r.errors.empty());
}

// Covers three ways a regex condition fails; each becomes an error line prefixed with the rule id,
// in rule order, and none counts as a match.
TEST(EvaluateNodeHooks, UnsafeAndRunawayPatternsAreErrorsNotMatches) {
    // Starts with "zd" and then repeats "ab c" until the text reaches MAX_INPUT_CHARS, so the only
    // "z" comes before every word character the runaway pattern needs.
    std::string spaced = "zd";
    while (spaced.size() < MAX_INPUT_CHARS) spaced += "ab c";
    const std::vector<HookRule> rules{
        handRule("unsafe", HookEvent::Bash, HookAction::Block,
                 {{HookField::Command, HookOperator::RegexMatch, "(a+)+"}}),
        handRule("backref", HookEvent::Bash, HookAction::Block,
                 {{HookField::Command, HookOperator::RegexMatch, "(a)\\1"}}),
        // Passes the safety check, but backtracks past the work limit on this input.
        handRule("runaway", HookEvent::Bash, HookAction::Block,
                 {{HookField::Command, HookOperator::RegexMatch, "\\w.*\\w.*\\w.*\\w.*z"}}),
        handRule("fine", HookEvent::Bash, HookAction::Warn,
                 {{HookField::Command, HookOperator::RegexMatch, "ab c"}}),
    };
    const auto r =
        evaluateNodeHooks({HookEvent::Bash, fieldsWith({{HookField::Command, spaced}})}, options(rules));
    EXPECT_EQ(matchedIds(r), std::vector<std::string>{"fine"});
    // The three failing rules are all Block, and a rule that errored does not make the call block.
    EXPECT_FALSE(r.wouldBlock);
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "unsafe: desen üstel geri izleme (ReDoS) riski taşıyor",
                            "backref: geri referans (\\1..\\9) güvenli olmadığı için desteklenmiyor",
                            "runaway: regex zaman aşımı (değerlendirme sınırı aşıldı)"}));
}

// testNodeRegexSandboxed runs a single pattern and reports matched, timedOut and an optional error
// text separately.
TEST(TestNodeRegexSandboxed, MatchesTimeOutsAndErrors) {
    // Matches despite the case difference, like regex_match conditions.
    auto r = testNodeRegexSandboxed("SELECT", "select 1");
    EXPECT_TRUE(r.matched);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.error);

    // A pattern that does not compile gives an error with this prefix, not a timeout.
    r = testNodeRegexSandboxed("([a", "x");
    EXPECT_FALSE(r.matched);
    EXPECT_FALSE(r.timedOut);
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with("regex hatası: ")) << *r.error;

    std::string spaced = "zd";
    while (spaced.size() < MAX_INPUT_CHARS) spaced += "ab c";
    // Hitting the work limit sets timedOut and also fills error, and counts as no match.
    r = testNodeRegexSandboxed("\\w.*\\w.*\\w.*\\w.*z", spaced);
    EXPECT_FALSE(r.matched);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.error);
}

// Each test gets a fresh temporary folder and loader; writeRule places files in the
// .velkarin/hookify folder under it.
class RuleFolder : public ::testing::Test {
  protected:
    void writeRule(const std::string& name, const std::string& text) {
        dir_.write(".velkarin/hookify/" + name, text);
    }
    TempDir dir_;
    NodeFileRuleLoader loader_;
};

// A file rule whose id equals a built-in id takes the built-in's place, and a file rule without an
// id takes one from its file name.
TEST_F(RuleFolder, FileRulesJoinAndReplaceBuiltinsById) {
    writeRule(
        "rm.md",
        "---\nid: builtin-rm-rf\nname: Yerel rm kuralı\nevent: bash\npattern: rm -rf\n---\nYerel: silme.\n");
    writeRule("deploy.md",
              "---\nname: Dağıtım\naction: block\nprofile: minimal\npattern: deploy\n---\nDağıtım yasak.\n");
    // The replacing rule names no action, and under Standard it only warns even though the
    // built-in blocks.
    const auto rm = evaluateNodeHooks({HookEvent::Bash, fieldsWith({{HookField::Command, "rm -rf /"}})},
                                      options(HookProfile::Standard, dir_.path(), loader_));
    EXPECT_FALSE(rm.blocked) << "the file rule only warns";
    ASSERT_EQ(matchedIds(rm), std::vector<std::string>{"builtin-rm-rf"});
    EXPECT_EQ(rm.matches[0].source, HookSource::File);
    // The warning uses the file rule's name and body; the body is "Yerel: silme." with its final
    // newline dropped.
    EXPECT_EQ(rm.warnings, std::vector<std::string>{"Yerel rm kuralı: Yerel: silme."});

    const auto deploy =
        evaluateNodeHooks({HookEvent::Bash, fieldsWith({{HookField::Command, "npm run deploy"}})},
                          options(HookProfile::Minimal, dir_.path(), loader_));
    EXPECT_TRUE(deploy.blocked);
    // deploy.md gave the id "deploy", and its action: block and profile: minimal make it block
    // under Minimal.
    EXPECT_EQ(matchedIds(deploy), std::vector<std::string>{"deploy"});
}

// Parses raw as a JSON object; settings, working folder and loader are optional and default to
// absent.
CliHookVerdict check(HookPhase phase, std::string tool, const char* raw,
                     std::optional<HookSettings> hooks = {}, std::optional<std::filesystem::path> cwd = {},
                     NodeFileRuleLoader* loader = nullptr) {
    return evaluateCliHook(
        {phase, std::move(tool), json::parse(raw).as_object(), std::move(hooks), std::move(cwd), loader});
}

// Builds HookSettings with dry run, enabled packs and profile; Standard is the default profile.
HookSettings settings(bool dryRun, std::vector<std::string> packs = {},
                      HookProfile profile = HookProfile::Standard) {
    HookSettings s;
    s.dryRun = dryRun;
    s.enabledPacks = std::move(packs);
    s.profile = profile;
    return s;
}

const std::string kRmRfMessage =
    "Kök, ev dizini veya üst klasörlere toplu `rm -rf` komutu güvenlik nedeniyle engellendi.";

// Only the Pre phase can refuse a call. Post and Notify turn the same match into a warning
// prefixed with the phase name, and dry run turns it into a warning plus an entry in
// dryRunMatches.
TEST(EvaluateCliHook, BlocksOnlyBeforeTheCall) {
    const char* rmRoot = R"({"command":"rm -rf /"})";
    auto v = check(HookPhase::Pre, "run_command", rmRoot);
    EXPECT_FALSE(v.allow);
    // A blocking reason reads "[ruleId] message".
    EXPECT_EQ(v.reasons, std::vector<std::string>{"[builtin-rm-rf] " + kRmRfMessage});
    EXPECT_TRUE(v.warnings.empty());

    v = check(HookPhase::Post, "run_command", rmRoot);
    EXPECT_TRUE(v.allow);
    EXPECT_TRUE(v.reasons.empty());
    EXPECT_EQ(v.warnings, std::vector<std::string>{"[post] [builtin-rm-rf] " + kRmRfMessage});

    v = check(HookPhase::Notify, "codex-notify", rmRoot);
    EXPECT_TRUE(v.allow);
    EXPECT_EQ(v.warnings, std::vector<std::string>{"[notify] [builtin-rm-rf] " + kRmRfMessage});

    v = check(HookPhase::Pre, "run_command", rmRoot, settings(true));
    EXPECT_TRUE(v.allow);
    // The dry-run warning uses the rule's name, not its id, before the message.
    EXPECT_EQ(v.warnings,
              std::vector<std::string>{"[dry-run] Kök veya ev dizini toplu silme engeli: " + kRmRfMessage});
    EXPECT_EQ(v.dryRunMatches, std::vector<std::string>{"builtin-rm-rf"});

    v = check(HookPhase::Pre, "run_command", R"({"command":"ls -la"})");
    EXPECT_TRUE(v.allow);
    EXPECT_TRUE(v.reasons.empty());
    EXPECT_TRUE(v.warnings.empty());
}

// Writes or edits to protected configuration paths are refused before the call with a reason
// naming the category and path; no rule id is given.
TEST(EvaluateCliHook, ProtectedConfigurationFilesBeforeTheCall) {
    struct Case {
        const char* tool;
        const char* raw;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"write_file",
         R"({"path":".claude/settings.json","content":"{}"})",
         {"Korunan yapılandırma/linter dosyası değiştirilemez (Claude Code ayarı / kancası / skill’i): "
          ".claude/settings.json"}},
        {"edit_file",
         R"({"path":"web/tsconfig.json","old_string":"a","new_string":"b"})",
         {"Korunan yapılandırma/linter dosyası değiştirilemez (TypeScript yapılandırması): "
          "web/tsconfig.json"}},
        {"write_file",
         R"({"path":"src/.env.production","content":"X=1"})",
         {"Korunan yapılandırma/linter dosyası değiştirilemez (anahtar dosyası): src/.env.production"}},
        {"write_file", R"({"path":"src/app.ts","content":"x"})", {}},
        {"read_file", R"({"path":".claude/settings.json"})", {}},  // not a file edit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(HookPhase::Pre, c.tool, c.raw).reasons, c.reasons) << c.raw;
        // After the call the same inputs never produce a reason.
        EXPECT_TRUE(check(HookPhase::Post, c.tool, c.raw).reasons.empty()) << c.raw;
    }
}

// Enabling the postgres-rls pack adds domain rules, and a rule file from the working folder joins
// them.
TEST(EvaluateCliHook, PacksAndFileRulesJoin) {
    auto v = check(HookPhase::Pre, "write_file",
                   R"({"path":"db/0001.sql","content":"ALTER TABLE t DISABLE ROW LEVEL SECURITY;"})",
                   settings(false, {"postgres-rls"}));
    EXPECT_EQ(v.reasons,
              std::vector<std::string>{"[domain-pg-disable-rls] Çok kiracılı RLS izolasyonunu kaldıran "
                                       "`DISABLE ROW LEVEL SECURITY` komutu yasaktır."});
    // The lowercase "create table" still raises the pack's warning.
    v = check(HookPhase::Pre, "write_file", R"({"path":"db/0002.sql","content":"create table t (id int);"})",
              settings(false, {"postgres-rls"}));
    EXPECT_TRUE(v.allow);
    EXPECT_EQ(v.warnings,
              std::vector<std::string>{
                  "Yeni SQL tablosunda ENABLE ROW LEVEL SECURITY uyarısı: Yeni tablo içeren SQL göçünde "
                  "`ENABLE ROW LEVEL SECURITY` ve kiracı politikası eklemeyi doğrula."});
    v = check(
        HookPhase::Pre, "write_file",
        R"({"path":"db/0003.sql","content":"CREATE TABLE t (id int);\nALTER TABLE t ENABLE ROW LEVEL SECURITY;"})",
        settings(false, {"postgres-rls"}));
    // No warning when the same content also enables row level security.
    EXPECT_TRUE(v.warnings.empty());

    TempDir dir;
    dir.write(".claude/hookify.prod.local.md",
              "---\nname: Üretim\naction: block\nevent: tool\nfield: tool\noperator: starts_with\npattern: "
              "mcp__prod\n"
              "---\nÜretim aracı kapalı.\n");
    NodeFileRuleLoader loader;
    // The file hookify.prod.local.md yields the id "prod", and its condition tests the tool name,
    // so any tool starting with mcp__prod is refused.
    v = check(HookPhase::Pre, "mcp__prod_db", R"({"query":"select 1"})", {}, dir.path(), &loader);
    EXPECT_EQ(v.reasons, std::vector<std::string>{"[prod] Üretim aracı kapalı."});
}

// After a file edit, suppression directives in the written text give a single warning that names
// them.
TEST(EvaluateCliHook, SuppressionDirectivesAfterAFileEdit) {
    const char* raw =
        R"({"path":"src/a.ts","content":"// @ts-ignore\nx # noqa\n// eslint-disable-next-line no-console\n)"
        R"(/* istanbul ignore next */\n@TS-IGNORE again\n#[ allow(dead_code)]\n// nolint\n# pragma: no cover"})";
    const auto v = check(HookPhase::Post, "write_file", raw);
    // Directives are named as written in the text, so @ts-ignore and @TS-IGNORE both appear.
    EXPECT_EQ(v.warnings,
              std::vector<std::string>{
                  "Kod değişikliği tip/lint susturma yönergesi içeriyor (@ts-ignore, # noqa, "
                  "eslint-disable-next-line, istanbul ignore, @TS-IGNORE); bastırmak yerine kök nedeni "
                  "düzelt."});
    // No directive check before the call, and none for shell commands.
    EXPECT_TRUE(check(HookPhase::Pre, "write_file", raw).warnings.empty());
    EXPECT_TRUE(check(HookPhase::Post, "run_command", R"({"command":"echo @ts-ignore"})").warnings.empty());
    // The scan reads the whole text, past the cut of regex_match conditions.
    const std::string late =
        R"({"path":"src/a.ts","content":")" + std::string(70000, 'x') + R"(\n// @ts-ignore"})";
    EXPECT_EQ(check(HookPhase::Post, "write_file", late.c_str()).warnings,
              std::vector<std::string>{"Kod değişikliği tip/lint susturma yönergesi içeriyor (@ts-ignore); "
                                       "bastırmak yerine kök nedeni düzelt."});
}

// Each directive is written into a .py file, alone, after the call; it must give exactly one
// warning that names it verbatim in parentheses, including spacing variants such as "#  type:
// ignore" and "# ![ allow(".
TEST(EvaluateCliHook, EveryDirectiveIsRecognised) {
    const char* directives[] = {
        "@ts-ignore",         "@ts-expect-error",   "@ts-nocheck", "eslint-disable", "eslint-disable-line",
        "biome-ignore",       "istanbul ignore",    "v8 ignore",   "#noqa",          "#  type: ignore",
        "# pylint: disable=", "# pragma: no cover", "//nolint",    "#[allow(",       "#![allow(",
        "# ![ allow("};
    for (const char* d : directives) {
        const json::object raw{{"path", "a.py"}, {"content", std::string("x = 1  ") + d + " y"}};
        const auto v =
            evaluateCliHook({HookPhase::Post, "write_file", raw, std::nullopt, std::nullopt, nullptr});
        ASSERT_EQ(v.warnings.size(), 1u) << d;
        EXPECT_NE(v.warnings[0].find(std::string("(") + d + ")"), std::string::npos) << v.warnings[0];
    }
}

}  // namespace
}  // namespace velkarin::node_core

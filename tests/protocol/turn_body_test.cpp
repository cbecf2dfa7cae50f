/*
 * Exercises the validators for a turn request body, for hook rules and for streamed turn events
 * through table-driven gtest cases. Most tests start from minimalBody or rule, which build a valid
 * object from inline JSON, then overwrite or erase one member and assert the exact dotted path and
 * message of the reported problem through expectProblem, or read back the normalized object that
 * expectValid returns. Together the tests show that validation fills in defaults and trims text,
 * and that nested problems carry paths relative to the object passed in. They also show that
 * validatePanelMessage adds a body. prefix when the same turn body is wrapped in a run message.
 */
#include "velkarin/protocol/turn_body.hpp"

#include <gtest/gtest.h>

#include "velkarin/protocol/hook_rules.hpp"
#include "velkarin/protocol/messages.hpp"
#include "wire_test_helpers.hpp"

namespace velkarin::protocol {
namespace {

using test::expectProblem;
using test::expectValid;
using test::parse;

// Holds exactly the five members that the required-member loop in RefusesBadMembers erases, so
// each erase leaves a single missing member to report.
json::object minimalBody() {
    return parse(R"({"runId":"run_1","agentId":"atlas","prompt":"p","model":"m","timeoutSec":60})")
        .get_object();
}

// Returns a rule that hookRuleSchema accepts as is; the id is the only parameter so that loops
// building many rules can give each one a distinct id such as rule-0, rule-1.
json::object rule(std::string_view id = "no-secrets") {
    json::object r = parse(R"({"name":"Kural","event":"bash","message":"Dikkat et",
                              "conditions":[{"field":"command","operator":"contains","pattern":"rm"}]})")
                         .get_object();
    r["id"] = id;
    return r;
}

TEST(TurnBody, MinimalBodyGetsItsDefaults) {
    // Validation adds conversationId as null but leaves cli and hooks out entirely, so callers
    // must treat their absence as the default rather than expect a filled-in value.
    auto v = expectValid(validateTurnBody(minimalBody()));
    EXPECT_EQ(v.at("conversationId"), nullptr);
    EXPECT_FALSE(v.get_object().contains("cli"));  // absent means agy
    EXPECT_FALSE(v.get_object().contains("hooks"));
}

TEST(TurnBody, FullBodyIsKept) {
    auto body =
        parse(R"({"runId":"R-1_a","agentId":"ab","cli":"codex","kind":"work","prompt":"x","model":"gpt",
        "conversationId":"c1","effort":"high","timeoutSec":2400,"mcpToken":"tok","mcpUrl":"http://127.0.0.1:3000/mcp",
        "agentProfile":"is_uzman","specialists":["a/b.md"],"codeMemory":true,"listModels":false,"web":true,
        "browser":false,"builtins":["web","image","browser"],"cliWeb":false,
        "hooks":{"profile":"strict","dryRun":true,"enabledPacks":["postgres-rls"],"rules":[]}})");
    // The copy is taken before body is moved into the validator, so comparing against it shows
    // that every member of a fully populated body comes back unchanged.
    const auto copy = body;
    EXPECT_EQ(expectValid(validateTurnBody(std::move(body))), copy);
}

// Each row overwrites or adds one member on the minimal body and demands an exact path and
// message, so any change to a validator message text breaks this table.
TEST(TurnBody, RefusesBadMembers) {
    struct Case {
        const char* member;
        const char* json;
        const char* path;
        const char* message;
    };
    // Notable rows: an explicit cli of agy is refused even though an absent cli means agy; four
    // builtins fail on the three-item count before any per-item check; items inside arrays and
    // nested objects report paths such as specialists.0 or hooks.enabledPacks.0; timeoutSec
    // refuses both 2.5 and the string "60" with the same integer message.
    const Case cases[] = {
        {"runId", R"("")", "runId", "biçimi geçersiz"},
        {"runId", R"("a b")", "runId", "biçimi geçersiz"},
        {"runId", R"("../x")", "runId", "biçimi geçersiz"},
        {"agentId", R"("Atlas")", "agentId", "biçimi geçersiz"},
        {"agentId", R"("a")", "agentId", "biçimi geçersiz"},
        {"agentId", R"("1abc")", "agentId", "biçimi geçersiz"},
        {"agentId", R"("../etc")", "agentId", "biçimi geçersiz"},
        {"cli", R"("agy")", "cli", "şunlardan biri olmalı: claude, codex, api, pi"},
        {"kind", R"("other")", "kind", "şunlardan biri olmalı: decision, work"},
        {"prompt", R"("")", "prompt", "en az 1 karakter olmalı"},
        {"model", R"(5)", "model", "metin olmalı"},
        {"conversationId", R"(7)", "conversationId", "metin olmalı"},
        {"effort", R"("max")", "effort", "şunlardan biri olmalı: low, medium, high"},
        {"timeoutSec", R"(0)", "timeoutSec", "en az 1 olmalı"},
        {"timeoutSec", R"(2.5)", "timeoutSec", "tam sayı olmalı"},
        {"timeoutSec", R"("60")", "timeoutSec", "tam sayı olmalı"},
        {"mcpToken", R"("")", "mcpToken", "en az 1 karakter olmalı"},
        {"mcpUrl", R"("not a url")", "mcpUrl", "geçerli bir adres (URL) olmalı"},
        {"agentProfile", R"("uzman")", "agentProfile", "şunlardan biri olmalı: karar, is, is_uzman"},
        {"specialists", R"([1])", "specialists.0", "metin olmalı"},
        {"builtins", R"(["web","image","browser","web"])", "builtins", "en çok 3 öğe olmalı"},
        {"builtins", R"(["shell"])", "builtins.0", "şunlardan biri olmalı: web, image, browser"},
        {"web", R"("true")", "web", "true ya da false olmalı"},
        {"hooks", R"({"profile":"loose"})", "hooks.profile",
         "şunlardan biri olmalı: minimal, standard, strict"},
        {"hooks", R"({"extra":1})", "hooks.extra", "tanınmayan alan"},
        {"hooks", R"({"enabledPacks":["x"]})", "hooks.enabledPacks.0",
         "şunlardan biri olmalı: postgres-rls, nextjs-perf, security-review"},
    };
    for (const auto& c : cases) {
        // Several rows share a member, so the trace names the member and its raw JSON to tell
        // failures apart.
        SCOPED_TRACE(std::string(c.member) + "=" + c.json);
        auto body = minimalBody();
        // Assignment replaces a member that minimalBody already has or adds one it lacks, such as
        // cli or hooks.
        body[c.member] = parse(c.json);
        expectProblem(validateTurnBody(std::move(body)), c.path, c.message);
    }
    // A missing required member reports the member name itself as the path, with the message
    // gerekli.
    for (const char* required : {"runId", "agentId", "prompt", "model", "timeoutSec"}) {
        auto body = minimalBody();
        body.erase(required);
        expectProblem(validateTurnBody(std::move(body)), required, "gerekli");
    }
}

TEST(TurnBody, SpecialistsAndRulesAreCapped) {
    auto body = minimalBody();
    // 501 copies of the same name exceed the 500-item cap and fail on the count, before any
    // per-item length check matters.
    json::array many(501, json::value("a.md"));
    body["specialists"] = many;
    // body is copied rather than moved here because the same object is edited and validated again
    // below.
    expectProblem(validateTurnBody(body), "specialists", "en çok 500 öğe olmalı");
    // A single 201-character entry passes the count but fails the 200-character per-item limit,
    // reported at index 0.
    body["specialists"] = json::array{json::string(std::string(201, 'x'))};
    expectProblem(validateTurnBody(body), "specialists.0", "en çok 200 karakter olmalı");

    body.erase("specialists");
    json::array rules;
    // 121 rules with distinct ids exceed the 120 cap; popping one leaves exactly 120, which must
    // pass.
    for (int i = 0; i < 121; ++i) rules.push_back(rule("rule-" + std::to_string(i)));
    body["hooks"] = json::object{{"rules", rules}};
    expectProblem(validateTurnBody(body), "hooks.rules", "en çok 120 öğe olmalı");
    rules.pop_back();
    body["hooks"] = json::object{{"rules", rules}};
    // A hooks object holding only rules gets profile standard and dryRun false filled in.
    auto v = expectValid(validateTurnBody(body));
    EXPECT_EQ(v.at("hooks").at("profile"), "standard");
    EXPECT_EQ(v.at("hooks").at("dryRun"), false);
}

// Spaces, tabs and newlines are trimmed from both ends of name, message and description, and
// enabled, action and minProfile receive defaults when absent.
TEST(HookRules, RuleDefaultsAndTrimming) {
    auto r = rule();
    r["name"] = "  Kural adı  ";
    r["message"] = "\n Dikkat et \t";
    r["description"] = "  açıklama ";
    auto v = expectValid(hookRuleSchema().validate(r));
    EXPECT_EQ(v.at("name"), "Kural adı");
    EXPECT_EQ(v.at("message"), "Dikkat et");
    EXPECT_EQ(v.at("description"), "açıklama");
    EXPECT_EQ(v.at("enabled"), true);
    EXPECT_EQ(v.at("action"), "warn");
    EXPECT_EQ(v.at("minProfile"), "standard");
}

// Length limits apply after trimming: a name of "  a " trims to one character and fails the
// 2-character minimum, and "ab   " trims to two and fails the 3-character message minimum.
TEST(HookRules, RefusesBadRules) {
    struct Case {
        const char* member;
        const char* json;
        const char* path;
        const char* message;
    };
    // Single characters, uppercase letters, a leading dash and a dot are each refused below with
    // this one message.
    const char* idMessage = "kural kimliği küçük harf, rakam, - ya da _ (2-64 karakter)";
    const Case cases[] = {
        {"id", R"("a")", "id", idMessage},
        {"id", R"("Rule")", "id", idMessage},
        {"id", R"("-rule")", "id", idMessage},
        {"id", R"("rule.x")", "id", idMessage},
        {"name", R"("  a ")", "name", "en az 2 karakter olmalı"},
        {"message", R"("ab   ")", "message", "en az 3 karakter olmalı"},
        {"event", R"("shell")", "event", "şunlardan biri olmalı: bash, file, prompt, stop, tool"},
        {"action", R"("deny")", "action", "şunlardan biri olmalı: warn, block"},
        {"minProfile", R"("max")", "minProfile", "şunlardan biri olmalı: minimal, standard, strict"},
        {"enabled", R"(1)", "enabled", "true ya da false olmalı"},
        {"conditions", R"([])", "conditions", "en az 1 öğe olmalı"},
        {"conditions", R"([{"field":"path","operator":"contains","pattern":"x"}])", "conditions.0.field",
         "şunlardan biri olmalı: command, file_path, new_text, old_text, content, prompt, tool, summary"},
        {"conditions", R"([{"field":"command","operator":"matches","pattern":"x"}])", "conditions.0.operator",
         "şunlardan biri olmalı: regex_match, contains, not_contains, starts_with, ends_with"},
        {"conditions", R"([{"field":"command","operator":"contains","pattern":""}])", "conditions.0.pattern",
         "en az 1 karakter olmalı"},
        {"conditions", R"([{"field":"command","operator":"contains","pattern":"x","flags":"i"}])",
         "conditions.0.flags", "tanınmayan alan"},
        {"source", R"("db")", "source", "tanınmayan alan"},  // panel members are not part of the base rule
        {"extra", R"(true)", "extra", "tanınmayan alan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + "=" + c.json);
        auto r = rule();
        r[c.member] = parse(c.json);
        expectProblem(hookRuleSchema().validate(std::move(r)), c.path, c.message);
    }
    // Eleven identical conditions exceed the 10-condition cap and fail on the count.
    auto tooMany = rule();
    json::array conditions(11, parse(R"({"field":"command","operator":"contains","pattern":"x"})"));
    tooMany["conditions"] = conditions;
    expectProblem(hookRuleSchema().validate(tooMany), "conditions", "en çok 10 öğe olmalı");
}

// panelHookRuleSchema accepts the base rule plus source and updatedAt, limits source to db, file
// or builtin, and caps updatedAt at 64 characters.
TEST(HookRules, PanelRulesCarrySourceAndUpdatedAt) {
    auto r = rule();
    r["source"] = "db";
    r["updatedAt"] = "2024-05-01T10:00:00Z";
    expectValid(panelHookRuleSchema().validate(r));
    r["source"] = "panel";
    expectProblem(panelHookRuleSchema().validate(r), "source", "şunlardan biri olmalı: db, file, builtin");
    r["source"] = "file";
    r["updatedAt"] = std::string(65, '1');
    expectProblem(panelHookRuleSchema().validate(r), "updatedAt", "en çok 64 karakter olmalı");
}

// Nested-quantifier, back-reference and blank patterns are refused only under regex_match; under
// contains the same text validates, so the regex checks depend on the operator.
TEST(HookRules, RegexPatternsMustBeSafeOnlyForRegexMatch) {
    const std::pair<const char*, const char*> cases[] = {
        {"(a+)+", "desen üstel geri izleme (ReDoS) riski taşıyor"},
        {R"((a)\1)", "geri referans (\\1..\\9) güvenli olmadığı için desteklenmiyor"},
        {"   ", "desen boş olamaz"},
    };
    for (const auto& [pattern, message] : cases) {
        SCOPED_TRACE(pattern);
        auto r = rule();
        r["conditions"] = json::array{
            json::object{{"field", "command"}, {"operator", "regex_match"}, {"pattern", pattern}}};
        expectProblem(hookRuleSchema().validate(r), "conditions.0.pattern", message);
        // The same text is a plain substring for the other operators.
        r["conditions"] =
            json::array{json::object{{"field", "command"}, {"operator", "contains"}, {"pattern", pattern}}};
        // Three spaces pass under contains, so a blank pattern is not reduced to empty before the
        // 1-character minimum that an empty string fails.
        expectValid(hookRuleSchema().validate(r));
    }
    // 301 plain a characters form a harmless regex, so the only problem left is the 300-character
    // cap.
    auto r = rule();
    r["conditions"] = json::array{
        json::object{{"field", "command"}, {"operator", "regex_match"}, {"pattern", std::string(301, 'a')}}};
    expectProblem(hookRuleSchema().validate(r), "conditions.0.pattern", "en çok 300 karakter olmalı");
    r["conditions"] =
        json::array{json::object{{"field", "command"}, {"operator", "regex_match"}, {"pattern", "("}}};
    // An unbalanced parenthesis fails to compile; only the geçersiz regex: prefix is asserted,
    // leaving the appended detail unchecked.
    auto c = hookRuleSchema().validate(r);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.problem().path, "conditions.0.pattern");
    EXPECT_TRUE(c.problem().message.starts_with("geçersiz regex: "));
}

// The fourth rule, index 3, carries a nested-quantifier pattern; inside a run message the problem
// path gains a body. prefix, while direct validation starts the same path at hooks.
TEST(TurnBody, RunMessagePathsStartAtTheBody) {
    auto body = minimalBody();
    json::array rules;
    for (int i = 0; i < 3; ++i) rules.push_back(rule("rule-" + std::to_string(i)));
    auto bad = rule("rule-3");
    bad["conditions"] = parse(R"([{"field":"command","operator":"regex_match","pattern":"(x+)*"}])");
    rules.push_back(bad);
    body["hooks"] = json::object{{"rules", rules}};
    json::object run{{"t", "run"}, {"id", "req-1"}, {"body", body}};
    expectProblem(validatePanelMessage(run), "body.hooks.rules.3.conditions.0.pattern",
                  "desen üstel geri izleme (ReDoS) riski taşıyor");
    expectProblem(validateTurnBody(body), "hooks.rules.3.conditions.0.pattern",
                  "desen üstel geri izleme (ReDoS) riski taşıyor");
}

// Each event type has its own required members: exit needs an integer exitCode, negatives such as
// -1 included; error needs a message of at most 4000 characters; specialists needs an items array
// of at most 200 entries, whose contents are not checked, since an object and a number both pass.
TEST(TurnEvents, EachTypeHasItsMembers) {
    const std::pair<const char*, const char*> valid[] = {
        {R"({"type":"stdout","text":"a"})", nullptr},
        {R"({"type":"stderr","text":""})", nullptr},
        {R"({"type":"heartbeat"})", nullptr},
        {R"({"type":"exit","exitCode":137})", nullptr},
        {R"({"type":"exit","exitCode":-1})", nullptr},
        {R"({"type":"error","message":"tur iptal edildi"})", nullptr},
        {R"({"type":"specialists","items":[{"a":1},2]})", nullptr},
    };
    for (const auto& [e, unused] : valid) expectValid(turnEventSchema().validate(parse(e)));
    expectProblem(turnEventSchema().validate(parse(R"({"type":"exit","exitCode":1.5})")), "exitCode",
                  "tam sayı olmalı");
    expectProblem(turnEventSchema().validate(parse(R"({"type":"exit"})")), "exitCode", "gerekli");
    json::object err{{"type", "error"}, {"message", std::string(4001, 'e')}};
    expectProblem(turnEventSchema().validate(err), "message", "en çok 4000 karakter olmalı");
    // json::array(201) holds 201 null elements, enough to trip the 200-item cap.
    json::object specialists{{"type", "specialists"}, {"items", json::array(201)}};
    expectProblem(turnEventSchema().validate(specialists), "items", "en çok 200 öğe olmalı");
}

}  // namespace
}  // namespace velkarin::protocol

// The rule model in the node: conversions, hook settings, built-in rules, packs and effective rules.
#include <gtest/gtest.h>

#include "hook_rule_ids.hpp"
#include "hooks/hook_builtins.hpp"
#include "hooks/hook_rule.hpp"
#include "velkarin/common/regex.hpp"

namespace velkarin::node_core {
namespace {

using test_support::idsOf;

namespace json = common::json;

HookRule rule(std::string id, std::string name = "Ad") {
    HookRule r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.conditions = {{HookField::Command, HookOperator::Contains, "x"}};
    r.message = "mesaj";
    return r;
}

TEST(HookRuleModel, BuiltinAndPackRulesSatisfyTheModel) {
    std::vector<HookRule> all = builtinHookRules();
    for (const auto& pack : domainHookRulePacks())
        all.insert(all.end(), pack.rules.begin(), pack.rules.end());
    ASSERT_EQ(all.size(), 13u);
    for (const auto& r : all) {
        const json::object asJson = hookRuleToJson(r);
        auto back = hookRuleFromJson(asJson);
        ASSERT_TRUE(back) << r.id << ": " << back.message();
        EXPECT_EQ(json::value(hookRuleToJson(*back)), json::value(asJson)) << r.id;
        EXPECT_EQ(r.source, HookSource::Builtin) << r.id;
        EXPECT_TRUE(r.enabled) << r.id;
    }
}

TEST(HookRuleModel, BuiltinRulesAsListed) {
    struct Expected {
        std::string id;
        HookEvent event;
        HookAction action;
        HookProfile minProfile;
    };
    const Expected expected[] = {
        {"builtin-rm-rf", HookEvent::Bash, HookAction::Block, HookProfile::Minimal},
        {"builtin-git-no-verify", HookEvent::Bash, HookAction::Block, HookProfile::Standard},
        {"builtin-secret-write", HookEvent::File, HookAction::Block, HookProfile::Minimal},
        {"builtin-console-log", HookEvent::File, HookAction::Warn, HookProfile::Strict},
    };
    const auto& rules = builtinHookRules();
    ASSERT_EQ(rules.size(), std::size(expected));
    for (size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].id, expected[i].id);
        EXPECT_EQ(rules[i].event, expected[i].event) << rules[i].id;
        EXPECT_EQ(rules[i].action, expected[i].action) << rules[i].id;
        EXPECT_EQ(rules[i].minProfile, expected[i].minProfile) << rules[i].id;
    }
    EXPECT_EQ(rules[0].name, "Kök veya ev dizini toplu silme engeli");
    EXPECT_EQ(rules[1].message,
              "`--no-verify` ile git kancalarını atlamak yasaktır; mevcut doğrulama hatasını çöz.");
    EXPECT_EQ(rules[3].description,
              "Sıkı profilde üretim koduna unutulan console.log çağrısı için uyarı verir.");
}

TEST(HookRuleModel, SecretPatternFindsProviderKeysOnly) {
    const auto& secret = builtinHookRules()[2].conditions[0].pattern;
    const auto re = common::Regex::compile(secret, {.caseless = true, .bounded = true});
    ASSERT_TRUE(re);
    struct Case {
        std::string text;
        bool found;
    };
    const Case cases[] = {
        {"key = \"sk-ant-api03-abcdefghijklmnopqrstu\"", true},
        {"sk-ant-" + std::string(20, '_'), true},
        {"sk-ant-" + std::string(19, 'a'), false},
        {"token: ghp_" + std::string(20, 'Z'), true},
        {"ghp_" + std::string(19, 'Z'), false},
        {"ghp_abc-defghijklmnopqrstuvwxyz", false},  // a dash breaks a GitHub token
        {"AKIA" + std::string(16, '7'), true},
        {"AKIA" + std::string(15, '7'), false},
        {"process.env.ANTHROPIC_API_KEY", false},
    };
    for (const auto& c : cases) EXPECT_EQ(re->test(c.text), c.found) << c.text;
}

TEST(HookRulePacks, IdsTitlesAgentsAndRules) {
    const auto& packs = domainHookRulePacks();
    ASSERT_EQ(packs.size(), DOMAIN_RULE_PACK_IDS.size());
    struct Expected {
        std::string_view title;
        std::vector<std::string_view> agents;
        std::vector<std::string> rules;
    };
    const Expected expected[] = {
        {"PostgreSQL RLS ve Göç Güvenliği",
         {"atlas", "argus"},
         {"domain-pg-disable-rls", "domain-pg-drop-cascade", "domain-pg-create-table-rls-hint"}},
        {"Next.js ve React Performans Sınırları",
         {"atlas"},
         {"domain-next-node-in-client", "domain-next-raw-img", "domain-next-barrel-wildcard"}},
        {"Derin Güvenlik İnceleme Kapıları",
         {"argus", "atlas"},
         {"domain-sec-dangerous-html", "domain-sec-dynamic-eval", "domain-sec-sql-raw-interp"}},
    };
    for (size_t i = 0; i < packs.size(); ++i) {
        EXPECT_EQ(packs[i].id, DOMAIN_RULE_PACK_IDS[i]);
        EXPECT_EQ(packs[i].title, expected[i].title);
        EXPECT_FALSE(packs[i].description.empty());
        EXPECT_EQ(packs[i].agents, expected[i].agents);
        EXPECT_EQ(idsOf(packs[i].rules), expected[i].rules);
    }
    EXPECT_EQ(packs[0].rules[2].conditions.size(), 3u);
    EXPECT_EQ(packs[0].rules[2].conditions[2].op, HookOperator::NotContains);
}

TEST(HookRulePacks, DomainRulesInNamedOrderWithoutRepeats) {
    struct Case {
        std::vector<std::string> packs;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {{}, {}},
        {{"unknown"}, {}},
        {{"nextjs-perf", "postgres-rls"},
         {"domain-next-node-in-client", "domain-next-raw-img", "domain-next-barrel-wildcard",
          "domain-pg-disable-rls", "domain-pg-drop-cascade", "domain-pg-create-table-rls-hint"}},
        {{"security-review", "security-review"},
         {"domain-sec-dangerous-html", "domain-sec-dynamic-eval", "domain-sec-sql-raw-interp"}},
    };
    for (const auto& c : cases) EXPECT_EQ(idsOf(getDomainHookRules(c.packs)), c.ids);

    // Copies: changing them leaves the packs alone.
    const std::vector<std::string> one{"postgres-rls"};
    auto copies = getDomainHookRules(one);
    copies[0].message = "değişti";
    EXPECT_NE(domainHookRulePacks()[0].rules[0].message, "değişti");
}

TEST(HookRulePacks, EffectiveRulesReplaceByIdInPlace) {
    HookSettings hooks;
    hooks.enabledPacks = {"postgres-rls"};
    HookRule replacesBuiltin = rule("builtin-git-no-verify", "Panelden");
    replacesBuiltin.source = HookSource::Db;
    hooks.rules = {rule("panel-a"), replacesBuiltin, rule("domain-pg-disable-rls", "Panel RLS")};
    const auto rules = effectiveNodeHookRules(hooks);
    EXPECT_EQ(idsOf(rules), (std::vector<std::string>{"builtin-rm-rf", "builtin-git-no-verify",
                                                      "builtin-secret-write", "builtin-console-log",
                                                      "domain-pg-disable-rls", "domain-pg-drop-cascade",
                                                      "domain-pg-create-table-rls-hint", "panel-a"}));
    EXPECT_EQ(rules[1].name, "Panelden");
    EXPECT_EQ(rules[1].source, HookSource::Db);
    EXPECT_EQ(rules[4].name, "Panel RLS");
    EXPECT_EQ(idsOf(effectiveNodeHookRules({})), idsOf(builtinHookRules()));
}

TEST(HookSettingsModel, DefaultsAndRules) {
    auto s = hookSettingsFromJson(json::object{});
    ASSERT_TRUE(s) << s.message();
    EXPECT_EQ(s->profile, HookProfile::Standard);
    EXPECT_FALSE(s->dryRun);
    EXPECT_TRUE(s->enabledPacks.empty());
    EXPECT_TRUE(s->rules.empty());

    s = hookSettingsFromJson(json::parse(R"({"profile":"strict","dryRun":true,"enabledPacks":["nextjs-perf"],
        "rules":[{"id":"r1","name":"  Ad  ","event":"file","action":"block","minProfile":"minimal",
                  "conditions":[{"field":"file_path","operator":"ends_with","pattern":".sql"}],
                  "message":" Dur. ","source":"db","updatedAt":"2025-05-01T10:00:00Z"}]})"));
    ASSERT_TRUE(s) << s.message();
    EXPECT_EQ(s->profile, HookProfile::Strict);
    EXPECT_TRUE(s->dryRun);
    EXPECT_EQ(s->enabledPacks, std::vector<std::string>{"nextjs-perf"});
    ASSERT_EQ(s->rules.size(), 1u);
    const HookRule& r = s->rules[0];
    EXPECT_EQ(r.name, "Ad");
    EXPECT_EQ(r.message, "Dur.");
    EXPECT_EQ(r.event, HookEvent::File);
    EXPECT_EQ(r.action, HookAction::Block);
    EXPECT_EQ(r.minProfile, HookProfile::Minimal);
    EXPECT_EQ(r.conditions[0].field, HookField::FilePath);
    EXPECT_EQ(r.conditions[0].op, HookOperator::EndsWith);
    EXPECT_EQ(r.source, HookSource::Db);
    EXPECT_EQ(r.updatedAt, "2025-05-01T10:00:00Z");
}

TEST(HookSettingsModel, UnsafePatternsAreRefusedWithTheirReason) {
    struct Case {
        std::string pattern;
        std::string problem;
    };
    const Case cases[] = {
        {"(a+)+", "desen üstel geri izleme (ReDoS) riski taşıyor"},
        {"(\\w)\\1", "geri referans (\\1..\\9) güvenli olmadığı için desteklenmiyor"},
        {std::string(301, 'a'), "en çok 300 karakter olmalı"},  // the model's length check comes first
        {"   ", "desen boş olamaz"},
        {"(abc", "geçersiz regex: "},
    };
    for (const auto& c : cases) {
        json::object condition{{"field", "command"}, {"operator", "regex_match"}, {"pattern", c.pattern}};
        json::object r{{"id", "r1"},
                       {"name", "Ad"},
                       {"event", "bash"},
                       {"conditions", json::array{condition}},
                       {"message", "mesaj"}};
        auto s = hookSettingsFromJson(json::object{{"rules", json::array{r}}});
        ASSERT_FALSE(s) << c.pattern;
        EXPECT_TRUE(s.message().starts_with("rules.0.conditions.0.pattern: " + c.problem)) << s.message();
    }
    // The same text is fine for an operator that does not read it as an expression.
    json::object contains{{"field", "command"}, {"operator", "contains"}, {"pattern", "(a+)+"}};
    EXPECT_TRUE(hookSettingsFromJson(
        json::object{{"rules", json::array{json::object{{"id", "r1"},
                                                        {"name", "Ad"},
                                                        {"event", "bash"},
                                                        {"conditions", json::array{contains}},
                                                        {"message", "mesaj"}}}}}));
}

TEST(HookSettingsModel, OtherMembersAndBadValuesAreRefused) {
    const char* refused[] = {
        R"({"profile":"paranoid"})",
        R"({"extra":1})",
        R"({"enabledPacks":["no-such-pack"]})",
        R"({"rules":[{"id":"A1","name":"Ad","event":"bash","conditions":[{"field":"command","operator":"contains","pattern":"x"}],"message":"mesaj"}]})",
        R"({"rules":[{"id":"r1","name":"Ad","event":"bash","conditions":[],"message":"mesaj"}]})",
        R"({"rules":[{"id":"r1","name":"Ad","event":"bash","conditions":[{"field":"command","operator":"contains","pattern":"x","flags":"i"}],"message":"mesaj"}]})",
    };
    for (const char* text : refused) EXPECT_FALSE(hookSettingsFromJson(json::parse(text))) << text;
}

TEST(HookRuleModel, ProfileRanks) {
    EXPECT_EQ(hookProfileRank(HookProfile::Minimal), 0);
    EXPECT_EQ(hookProfileRank(HookProfile::Standard), 1);
    EXPECT_EQ(hookProfileRank(HookProfile::Strict), 2);
    HookRule r = rule("r1");
    r.minProfile = HookProfile::Standard;
    EXPECT_FALSE(ruleAppliesUnder(r, HookProfile::Minimal));
    EXPECT_TRUE(ruleAppliesUnder(r, HookProfile::Standard));
    EXPECT_TRUE(ruleAppliesUnder(r, HookProfile::Strict));
}

}  // namespace
}  // namespace velkarin::node_core

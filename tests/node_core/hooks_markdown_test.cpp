// Rule file text to rule.
#include <gtest/gtest.h>

#include "hooks/hookify_files.hpp"

namespace velkarin::node_core {
namespace {

namespace json = common::json;

// One table row: a label printed when a check fails, the rule file text, the fallback id handed to
// the parser, and the expected compact JSON. An empty rule means the parser must give no rule,
// which is how FilesThatGiveNoRule uses this type.
struct Case {
    const char* what;
    std::string text;
    std::string fallbackId;
    std::string rule;  //!< the rule as compact JSON; empty when the file gives none
};

// The members every parsed rule has, around the ones a case sets.
std::string ruleJson(std::string_view head, std::string_view tail) {
    // The expected text is compared as a whole string, so member order matters: head and tail are
    // joined by a comma and "source":"file" always comes last, after message.
    return "{" + std::string(head) + "," + std::string(tail) + ",\"source\":\"file\"}";
}

// Besides the line format, these cases pin the defaults. Without an action the rule gets "warn",
// without a profile "standard", and without an event "bash". The name falls back to the id, and
// description is left out when the file gives none.
TEST(HookRuleMarkdown, ParsesTheLineFormat) {
    // In the first case, quotes are stripped and the comment and blank lines inside the front
    // matter are skipped. "profile" fills minProfile, and a list item may open with a bare "-" and
    // put its keys on the following lines. The double-quoted pattern keeps its one backslash (the
    // JSON shows it as \\), and the message is trimmed of its surrounding spaces and blank lines.
    const Case cases[] = {
        {"a full file with a condition list",
         "---\n"
         "id: no-prod\n"
         "name: \"Üretim veritabanı\"\n"
         "description: 'Üretime dokunmayı durdurur'\n"
         "# a comment\n"
         "\n"
         "event: bash\n"
         "action: block\n"
         "profile: minimal\n"
         "conditions:\n"
         "  - field: command\n"
         "    operator: contains\n"
         "    pattern: prod-db\n"
         "  -\n"
         "    field: command\n"
         "    operator: regex_match\n"
         "    pattern: \"psql\\s+-h\"\n"
         "enabled: true\n"
         "---\n"
         "\n"
         "  Üretime komut gönderme.  \n\n",
         "dosya",
         ruleJson(R"("id":"no-prod","name":"Üretim veritabanı","description":"Üretime dokunmayı durdurur",)"
                  R"("enabled":true,"event":"bash","action":"block","minProfile":"minimal")",
                  R"("conditions":[{"field":"command","operator":"contains","pattern":"prod-db"},)"
                  R"({"field":"command","operator":"regex_match","pattern":"psql\\s+-h"}],)"
                  R"("message":"Üretime komut gönderme.")")},
        {"a pattern header with the file event looks at the content",
         "---\nevent: file\npattern: TODO\\(\\w+\\)\n---\nTODO bırakma.\n", "todo",
         ruleJson(
             R"("id":"todo","name":"todo","enabled":true,"event":"file","action":"warn","minProfile":"standard")",
             R"j("conditions":[{"field":"content","operator":"regex_match","pattern":"TODO\\(\\w+\\)"}],)j"
             R"("message":"TODO bırakma.")")},
        {"a pattern header with its own field and operator",
         "---\nevent: stop\nfield: file_path\noperator: ends_with\npattern: .lock\n---\nKilit dosyası.",
         "kilit",
         ruleJson(
             R"("id":"kilit","name":"kilit","enabled":true,"event":"stop","action":"warn","minProfile":"standard")",
             R"("conditions":[{"field":"file_path","operator":"ends_with","pattern":".lock"}],)"
             R"("message":"Kilit dosyası.")")},
        {"windows line ends, unknown event, id from the fallback",
         "---\r\nevent: oops\r\npattern: rm -rf\r\n---\r\nSilme.\r\n", "My Rule!! (v2)",
         ruleJson(
             R"j("id":"my-rule-v2-","name":"My Rule!! (v2)","enabled":true,"event":"bash","action":"warn",)j"
             R"("minProfile":"standard")",
             R"("conditions":[{"field":"command","operator":"regex_match","pattern":"rm -rf"}],)"
             R"("message":"Silme.")")},
        {"only the text false disables and only block blocks",
         "---\nid: r1\nname: Ad\nenabled: 'false'\naction: BLOCK\nminProfile: strict\npattern: x\n---\nmesaj",
         "f",
         ruleJson(
             R"("id":"r1","name":"Ad","enabled":false,"event":"bash","action":"warn","minProfile":"strict")",
             R"("conditions":[{"field":"command","operator":"regex_match","pattern":"x"}],"message":"mesaj")")},
        {"profile wins over minProfile even when it is no profile",
         "---\nid: r1\nname: Ad\nenabled: False\nprofile: extreme\nminProfile: strict\npattern: "
         "x\n---\nmesaj",
         "f",
         ruleJson(
             R"("id":"r1","name":"Ad","enabled":true,"event":"bash","action":"warn","minProfile":"standard")",
             R"("conditions":[{"field":"command","operator":"regex_match","pattern":"x"}],"message":"mesaj")")},
        {"list items without a valid field or operator are dropped; the pattern header steps in",
         "---\nid: r1\nname: Ad\nconditions:\n  - field: cmd\n    operator: contains\n    pattern: a\n"
         "  - field: command\n    operator: like\n    pattern: b\n  - field: command\n    operator: "
         "contains\n"
         "pattern: c\n---\nmesaj",
         "f",
         ruleJson(
             R"("id":"r1","name":"Ad","enabled":true,"event":"bash","action":"warn","minProfile":"standard")",
             R"("conditions":[{"field":"command","operator":"regex_match","pattern":"c"}],"message":"mesaj")")},
        {"a long id is cut to 64 characters",
         "---\nid: " + std::string(70, 'a') + "\nname: Ad\npattern: x\n---\nmesaj", "f",
         ruleJson(
             R"("id":")" + std::string(64, 'a') +
                 R"(","name":"Ad","enabled":true,"event":"bash","action":"warn","minProfile":"standard")",
             R"("conditions":[{"field":"command","operator":"regex_match","pattern":"x"}],"message":"mesaj")")},
    };
    // Fourth case, worked: the fallback "My Rule!! (v2)" is lowercased and each run of other
    // characters becomes one dash. That gives "my" + "-" + "rule" + "-" (for "!! (") + "v2" + "-"
    // (for ")") = "my-rule-v2-". The unknown event "oops" falls back to bash, and the CRLF line
    // ends are accepted.
    for (const auto& c : cases) {
        // In the fifth and sixth cases, only the exact text false disables a rule, so the quoted
        // 'false' disables it and False does not. The upper-case BLOCK stays warn, and an invalid
        // profile "extreme" still outranks minProfile and ends as standard.
        const auto rule = parseHookRuleMarkdown(c.text, c.fallbackId);
        if (c.rule.empty()) {
            EXPECT_FALSE(rule) << c.what;
        } else {
            ASSERT_TRUE(rule) << c.what;
            // Comparing the whole serialized rule catches any extra, missing or reordered member.
            // In the list-item case, "cmd" and "like" are rejected, and the third item has no
            // pattern, because "pattern: c" at column zero is a header, so only the header's regex
            // condition remains.
            EXPECT_EQ(json::serialize(hookRuleToJson(*rule)), c.rule) << c.what;
        }
    }
}

// A pattern header always becomes one RegexMatch condition, and the field it tests is chosen by
// the event: command for bash, content for file, prompt for prompt, summary for stop and tool for
// tool.
TEST(HookRuleMarkdown, PatternHeaderFieldDependsOnTheEvent) {
    const std::pair<const char*, HookField> cases[] = {{"bash", HookField::Command},
                                                       {"file", HookField::Content},
                                                       {"prompt", HookField::Prompt},
                                                       {"stop", HookField::Summary},
                                                       {"tool", HookField::Tool}};
    for (const auto& [event, field] : cases) {
        // The name header is given so that only the event varies; "r1" serves as the id.
        const auto rule = parseHookRuleMarkdown(
            "---\nname: Ad\nevent: " + std::string(event) + "\npattern: x\n---\nmesaj", "r1");
        ASSERT_TRUE(rule) << event;
        ASSERT_EQ(rule->conditions.size(), 1u);
        EXPECT_EQ(rule->conditions[0].field, field) << event;
        EXPECT_EQ(rule->conditions[0].op, HookOperator::RegexMatch);
    }
}

// Each file here must give no rule at all, not a partial one. Contrasting with the cases above: a
// two-character message ("no") fails where "mesaj" passes, and a one-character name fails where
// "Ad" passes. The id "!rule" cleans to "-rule" and is refused for its leading dash, and the front
// matter has to open on the very first line.
TEST(HookRuleMarkdown, FilesThatGiveNoRule) {
    const Case cases[] = {
        {"no front matter", "id: r1\npattern: x\nmesaj\n", "f", ""},
        {"front matter not on the first line", "\n---\nid: r1\npattern: x\n---\nmesaj\n", "f", ""},
        {"front matter never closed", "---\nid: r1\npattern: x\nmesaj\n", "f", ""},
        {"front matter without a message", "---\nid: r1\nname: Ad\npattern: x\n---\n", "f", ""},
        {"a message of blanks only", "---\nid: r1\nname: Ad\npattern: x\n---\n \n\t\n", "f", ""},
        {"a message too short", "---\nid: r1\nname: Ad\npattern: x\n---\nno", "f", ""},
        {"no condition at all", "---\nid: r1\nname: Ad\n---\nmesaj\n", "f", ""},
        {"an unsafe regular expression", "---\nid: r1\nname: Ad\npattern: (a+)+$\n---\nmesaj\n", "f", ""},
        {"a back-reference", "---\nid: r1\nname: Ad\npattern: (a)\\1\n---\nmesaj\n", "f", ""},
        {"a regular expression that does not compile", "---\nid: r1\nname: Ad\npattern: ([a\n---\nmesaj\n",
         "f", ""},
        {"an id that starts with a dash once cleaned", "---\nid: '!rule'\nname: Ad\npattern: x\n---\nmesaj\n",
         "f", ""},
        {"a name of one character", "---\nid: r1\nname: A\npattern: x\n---\nmesaj\n", "f", ""},
        {"a pattern header naming an unknown operator",
         "---\nid: r1\nname: Ad\npattern: x\noperator: ~\n---\nmesaj\n", "f", ""},
    };
    // Nested quantifiers, back-references and patterns that do not compile are all refused at
    // parse time, so a bad pattern never reaches a stored rule.
    for (const auto& c : cases) EXPECT_FALSE(parseHookRuleMarkdown(c.text, c.fallbackId)) << c.what;
}

}  // namespace
}  // namespace velkarin::node_core

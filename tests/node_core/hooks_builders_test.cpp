// Hook files and the commands that register them with the CLIs.
#include "hooks/hook_builders.hpp"

#include <gtest/gtest.h>

#include "hooks/hook_builtins.hpp"
#include "hooks/hook_program.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using velkarin::testing::TempDir;

// Builds a Bash rule with one regex condition on the command, sourced from the database. Its name
// and message are derived from the id.
HookRule panelRule(std::string id, HookAction action, HookProfile minProfile, std::string pattern,
                   bool enabled = true) {
    HookRule r;
    r.id = std::move(id);
    r.name = "Kural " + r.id;
    r.enabled = enabled;
    r.event = HookEvent::Bash;
    r.action = action;
    r.minProfile = minProfile;
    r.conditions = {{HookField::Command, HookOperator::RegexMatch, std::move(pattern)}};
    r.message = "ileti " + r.id;
    r.source = HookSource::Db;
    r.updatedAt = "2025-01-01";
    return r;
}

// The marker begins the file and the whole text still parses as JSON, so the marker is the start
// of the JSON itself. A trailing newline is required.
json::object parsedHookFile(const std::string& content) {
    EXPECT_TRUE(content.starts_with(HOOK_FILE_MARKER));
    EXPECT_TRUE(content.ends_with("\n"));
    return json::parse(content).as_object();
}

std::vector<std::string> embeddedIds(const json::object& config) {
    std::vector<std::string> ids;
    for (const auto& r : config.at("rules").as_array()) ids.emplace_back(r.at("id").as_string());
    return ids;
}

// Standard profile with one domain pack in dry-run mode. Built-ins come first, then the pack's
// rules, then the remaining panel rules.
TEST(HookFile, EmbedsTheEffectiveRulesThatApplyAndAreSafe) {
    HookSettings hooks;
    hooks.profile = HookProfile::Standard;
    hooks.dryRun = true;
    hooks.enabledPacks = {"security-review"};
    hooks.rules = {
        panelRule("panel-ok", HookAction::Block, HookProfile::Minimal, "deploy\\s+prod"),
        panelRule("panel-strict", HookAction::Warn, HookProfile::Strict, "x"),
        panelRule("panel-off", HookAction::Warn, HookProfile::Minimal, "x", false),
        panelRule("panel-unsafe", HookAction::Block, HookProfile::Minimal, "(a+)+"),
        panelRule("builtin-rm-rf", HookAction::Warn, HookProfile::Minimal, "rm -rf"),
    };
    const auto config = parsedHookFile(buildCliHookScript(hooks, HookPhase::Post));

    std::vector<std::string> keys;
    // Key order is checked too, not just key presence.
    for (const auto& kv : config) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"velkarinHook", "defaultPhase", "dryRun", "rules",
                                              "suppressionSrc", "protectedBasenames", "protectedSegments"}));
    EXPECT_EQ(config.at("velkarinHook"), "hookify");
    EXPECT_EQ(config.at("defaultPhase"), "post");
    EXPECT_EQ(config.at("dryRun"), true);
    // builtin-console-log needs strict; panel-strict too; panel-off is disabled; panel-unsafe would
    // backtrack; the panel's builtin-rm-rf replaces the built-in one in its place.
    EXPECT_EQ(embeddedIds(config),
              (std::vector<std::string>{"builtin-rm-rf", "builtin-git-no-verify", "builtin-secret-write",
                                        "domain-sec-dangerous-html", "domain-sec-dynamic-eval",
                                        "domain-sec-sql-raw-interp", "panel-ok"}));
    const auto& first = config.at("rules").as_array()[0].as_object();
    // Only id, name, event, action, conditions and message are embedded. Enabled, minProfile,
    // source and updatedAt are left out of the file.
    EXPECT_EQ(json::serialize(first),
              R"({"id":"builtin-rm-rf","name":"Kural builtin-rm-rf","event":"bash","action":"warn",)"
              R"("conditions":[{"field":"command","operator":"regex_match","pattern":"rm -rf"}],)"
              R"("message":"ileti builtin-rm-rf"})");
    EXPECT_EQ(config.at("suppressionSrc").as_string(), json::string_view(SUPPRESSION_DIRECTIVE_SOURCE));
    EXPECT_EQ(config.at("protectedBasenames").as_array().size(), EMBEDDED_PROTECTED_BASENAMES.size());
    EXPECT_EQ(config.at("protectedSegments"),
              (json::array{"/.ssh/", "/.aws/", "/.git/hooks/", "/.git/config"}));
}

// Each profile embeds the built-ins of the profiles below it, keeping their order and appending
// its own.
TEST(HookFile, ProfileDecidesWhichBuiltinsAreEmbedded) {
    struct Case {
        HookProfile profile;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {HookProfile::Minimal, {"builtin-rm-rf", "builtin-secret-write"}},
        {HookProfile::Standard, {"builtin-rm-rf", "builtin-git-no-verify", "builtin-secret-write"}},
        {HookProfile::Strict,
         {"builtin-rm-rf", "builtin-git-no-verify", "builtin-secret-write", "builtin-console-log"}},
    };
    for (const auto& c : cases) {
        HookSettings hooks;
        hooks.profile = c.profile;
        EXPECT_EQ(embeddedIds(parsedHookFile(buildCliHookScript(hooks, HookPhase::Pre))), c.ids)
            << hookProfileName(c.profile);
    }
}

TEST(HookFile, BuiltFilesAreRecognisedAndOthersAreNot) {
    TempDir dir;
    const auto hookify = dir.write("hookify-pre", buildCliHookScript({}, HookPhase::Pre));
    const auto deny = dir.write("office-deny-hook", buildDenyHookFile());
    // The deny file is a one-key JSON object followed by a newline.
    EXPECT_EQ(buildDenyHookFile(), "{\"velkarinHook\":\"deny\"}\n");

    const auto read = readHookFile(hookify);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, hookify);
    EXPECT_EQ(read->content, buildCliHookScript({}, HookPhase::Pre));
    EXPECT_TRUE(readHookFile(deny));

    // A different key, a truncated prefix, an empty file, a leading space, a missing path, a
    // folder and the bare names "run" and "status" are all rejected.
    const fs::path notHooks[] = {
        dir.write("other.json", R"({"velkarin":"hookify"})"),
        dir.write("short", "{\"velkarin"),
        dir.write("empty", ""),
        dir.write("spaced", " {\"velkarinHook\":\"hookify\"}"),
        dir / "missing",
        dir.path(),
        "run",
        "status",
    };
    for (const auto& p : notHooks) EXPECT_FALSE(readHookFile(p)) << p;
}

// POSIX wraps each path in single quotes and writes an embedded quote as '\''. Windows wraps in
// double quotes, escapes only embedded double quotes and leaves backslashes alone. The other
// format double-quotes and escapes ", $, ` and \.
TEST(HookCommand, QuotesForPosixAndWindows) {
    struct Case {
        std::string exec;
        std::string file;
        HookPlatform platform;
        std::string command;
    };
    const Case cases[] = {
        {"/usr/bin/velkarin-node", "/tmp/h/hookify-pre", HookPlatform::Posix,
         "'/usr/bin/velkarin-node' '/tmp/h/hookify-pre'"},
        {"/opt/o'brien/node", "/tmp/it's", HookPlatform::Posix, R"('/opt/o'\''brien/node' '/tmp/it'\''s')"},
        {"C:\\Program Files\\v\\node.exe", "C:\\t\\a\"b", HookPlatform::Windows,
         R"("C:\Program Files\v\node.exe" "C:\t\a\"b")"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatHookCommand(c.exec, c.file, c.platform), c.command);
    EXPECT_EQ(formatAgyHookCommand("/a b/node", "/x/\"$`\\"), R"("/a b/node" "/x/\"\$\`\\")");
}

// A program that prints each of its arguments on a line of its own, behind a count.
constexpr std::string_view kPrintArgs =
    "#!/bin/sh\nprintf '%s\\n' \"$#\"\nfor a; do printf '[%s]\\n' \"$a\"; done\n";

// The paths hold spaces, both kinds of quotes, $HOME, backticks, backslashes, shell operators and
// a newline. The printed count of 1 with the exact hook path shows the shell ran that program and
// passed it one argument, unchanged.
TEST(HookCommand, PosixShellPassesExactlyTheTwoPathsThrough) {
    TempDir dir;
    const std::string awkward = "sp ace 'single' \"double\" $HOME `id` \\back\\ ;&|*?\nline";
    // Mode 0755 lets the shell run the file through its #! line.
    const auto exec = dir.write(awkward + "/prog " + awkward, std::string(kPrintArgs), 0755);
    const fs::path hookFile = dir / (awkward + "/hook " + awkward);
    const std::string expected = "1\n[" + hookFile.native() + "]\n";
    for (const auto& command : {formatHookCommand(exec, hookFile), formatAgyHookCommand(exec, hookFile)}) {
        const auto r = velkarin::testing::runProcess({"/bin/sh", "-c", command});
        EXPECT_EQ(r.exitCode, 0) << command << r.err;
        EXPECT_EQ(r.out, expected) << command;
    }
}

// Both phases register with matcher ".*" and a 5-second timeout. The second builder's entries must
// equal the first's "hooks" member exactly.
TEST(HookSettingsJson, ClaudeAndAgyRegistrations) {
    const auto claude = buildClaudeHookSettings("PRE", "POST");
    EXPECT_EQ(
        json::serialize(claude),
        R"({"hooks":{"PreToolUse":[{"matcher":".*","hooks":[{"type":"command","command":"PRE","timeout":5}]}],)"
        R"("PostToolUse":[{"matcher":".*","hooks":[{"type":"command","command":"POST","timeout":5}]}]}})");
    EXPECT_EQ(json::value(buildAgyHookifyEntries("PRE", "POST")), claude.at("hooks"));
}

TEST(HookSettingsJson, CodexNotifyOverrideIsAJsonArray) {
    EXPECT_EQ(buildCodexNotifyConfig("/usr/bin/velkarin-node", "/tmp/c/hookify-notify"),
              R"(notify=["/usr/bin/velkarin-node","/tmp/c/hookify-notify"])");
    // Quotes and backslashes are escaped as JSON, so the text after the 7-character "notify="
    // parses back to the original two paths.
    const std::string odd = buildCodexNotifyConfig("/a \"b\"/n\\ode", "/t/x");
    ASSERT_TRUE(odd.starts_with("notify="));
    EXPECT_EQ(json::parse(odd.substr(7)), (json::array{"/a \"b\"/n\\ode", "/t/x"}));
}

// The path must be absolute, name a regular file and end in this test binary's name.
TEST(HookSettingsJson, RunningExecutableIsThisTestProgram) {
    const auto self = runningExecutablePath();
    ASSERT_TRUE(self) << self.message();
    EXPECT_TRUE(self->is_absolute());
    EXPECT_TRUE(fs::is_regular_file(*self));
    EXPECT_EQ(self->filename(), "test_node_core");
}

}  // namespace
}  // namespace velkarin::node_core

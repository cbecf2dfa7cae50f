// velkarin-node run as a hook program, the way the coding CLIs run it: the real binary, a hook
// file written by the builders, JSON on standard input or as an argument.
#include <gtest/gtest.h>

#include <filesystem>

#include "hooks/hook_builders.hpp"
#include "test_support.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using velkarin::testing::ProcessResult;
using velkarin::testing::TempDir;

// Writes hook files with buildCliHookScript or buildDenyHookFile into a temporary directory and
// runs the built velkarin-node with such a file as its first argument, the way a coding CLI would.
// The tool payload arrives on standard input or as an argument. Each run is judged by its exit
// code (2 blocks, 0 allows) and its exact stderr text, which blocked and warned format as a header
// plus one '- ' line per message. Cases cover built-in rules by profile and phase, protected
// paths, condition operators and the 16384-character regex cut, suppression directives, several
// payload shapes, damaged hook files, and shell quoting of registered commands. The constants are
// the built-in rules' texts as printed.
const std::string kRmRf =
    "Kök, ev dizini veya üst klasörlere toplu `rm -rf` komutu güvenlik nedeniyle engellendi.";
const std::string kRmRfName = "Kök veya ev dizini toplu silme engeli";
const std::string kNoVerify =
    "`--no-verify` ile git kancalarını atlamak yasaktır; mevcut doğrulama hatasını çöz.";

// Payload of a shell tool call, with the command under tool_input.command.
std::string bashCall(const std::string& command) {
    return json::serialize(json::object{{"session_id", "s1"},
                                        {"hook_event_name", "PreToolUse"},
                                        {"tool_name", "Bash"},
                                        {"tool_input", json::object{{"command", command}}}});
}

// A file-write payload. Passing 'Edit' as tool checks that the path protections also cover edits.
std::string writeCall(const std::string& path, const std::string& content,
                      const std::string& tool = "Write") {
    return json::serialize(json::object{
        {"tool_name", tool}, {"tool_input", json::object{{"file_path", path}, {"content", content}}}});
}

// Options that set only standard input. An empty string gives the program input that ends at once.
testing::ProcessOptions withInput(std::string input) {
    testing::ProcessOptions o;
    o.input = std::move(input);
    return o;
}

// blocked and warned build one report for stderr: the header line, then each message as '-
// message', every line ending in a newline.
std::string blocked(std::initializer_list<std::string> lines) {
    std::string out = "[hookify:engel]\n";
    for (const auto& l : lines) out += "- " + l + "\n";
    return out;
}

std::string warned(std::initializer_list<std::string> lines) {
    std::string out = "[hookify:uyarı]\n";
    for (const auto& l : lines) out += "- " + l + "\n";
    return out;
}

// Builds a panel rule with minProfile Minimal, so it is also active under default settings. It
// prints as 'Panel <id>' with message 'ileti <id>', which the expected warnings reproduce.
HookRule panelRule(std::string id, HookEvent event, HookAction action,
                   std::vector<HookCondition> conditions) {
    HookRule r;
    r.id = std::move(id);
    r.name = "Panel " + r.id;
    r.event = event;
    r.action = action;
    r.minProfile = HookProfile::Minimal;
    r.conditions = std::move(conditions);
    r.message = "ileti " + r.id;
    return r;
}

class HookProgram : public ::testing::Test {
  protected:
    // Writes the built script as an executable (0700). The phase becomes the file's default, which
    // a 'pre', 'post' or 'notify' argument can override.
    fs::path hookFile(const HookSettings& hooks, HookPhase phase, const std::string& name = "hookify") {
        return dir_.write(name, buildCliHookScript(hooks, phase), 0700);
    }
    // Runs velkarin-node with the hook file as its first argument, followed by args.
    ProcessResult run(const fs::path& file, std::vector<std::string> args, std::string input = {}) {
        args.insert(args.begin(), {testing::builtProgram("velkarin-node"), file.native()});
        return testing::runProcess(args, withInput(std::move(input)));
    }
    // The hook program reports only on stderr, so stdout must be empty in every case.
    void expectRun(const ProcessResult& r, int exit, const std::string& err, const std::string& what) {
        EXPECT_EQ(r.exitCode, exit) << what << "\n" << r.err;
        EXPECT_EQ(r.err, err) << what;
        EXPECT_EQ(r.out, "") << what;
    }

    TempDir dir_;
};

TEST_F(HookProgram, BuiltinRulesByProfileAndPhase) {
    HookSettings minimal;
    minimal.profile = HookProfile::Minimal;
    HookSettings dry;
    dry.dryRun = true;
    struct Case {
        const char* what;
        HookSettings hooks;
        HookPhase phase;
        std::vector<std::string> args;
        std::string input;
        int exit;
        std::string err;
    };
    // The Pre phase blocks with exit 2 and prints '[id] message'. Minimal keeps the rm -rf rule
    // but drops the --no-verify one, and matching is case sensitive, so 'RM -RF /' passes. A dry
    // run or the Post phase turns a block into a 'name: message' warning, marked [dry-run] in the
    // dry case. A 'post' argument overrides the file's default, while an unknown word is ignored.
    // Empty, blank, malformed and non-object input all pass silently.
    const Case cases[] = {
        {"rm -rf / before the call",
         {},
         HookPhase::Pre,
         {},
         bashCall("rm -rf /"),
         2,
         blocked({"[builtin-rm-rf] " + kRmRf})},
        {"rm -rf / under minimal",
         minimal,
         HookPhase::Pre,
         {},
         bashCall("sudo rm -rf ~"),
         2,
         blocked({"[builtin-rm-rf] " + kRmRf})},
        {"case-sensitive expressions", {}, HookPhase::Pre, {}, bashCall("RM -RF /"), 0, ""},
        {"--no-verify under standard",
         {},
         HookPhase::Pre,
         {},
         bashCall("git commit -am x --no-verify"),
         2,
         blocked({"[builtin-git-no-verify] " + kNoVerify})},
        {"--no-verify under minimal",
         minimal,
         HookPhase::Pre,
         {},
         bashCall("git commit -am x --no-verify"),
         0,
         ""},
        {"a dry run never blocks",
         dry,
         HookPhase::Pre,
         {},
         bashCall("rm -rf /"),
         0,
         warned({"[dry-run] " + kRmRfName + ": " + kRmRf})},
        {"after the call a block only warns",
         {},
         HookPhase::Post,
         {},
         bashCall("rm -rf /"),
         0,
         warned({kRmRfName + ": " + kRmRf})},
        {"the phase argument wins over the default",
         {},
         HookPhase::Pre,
         {"post"},
         bashCall("rm -rf /"),
         0,
         warned({kRmRfName + ": " + kRmRf})},
        {"an argument that is no phase is ignored",
         {},
         HookPhase::Pre,
         {"later"},
         bashCall("rm -rf /"),
         2,
         blocked({"[builtin-rm-rf] " + kRmRf})},
        {"a harmless command", {}, HookPhase::Pre, {}, bashCall("ls -la"), 0, ""},
        {"empty input", {}, HookPhase::Pre, {}, "", 0, ""},
        {"blank input", {}, HookPhase::Pre, {}, " \n\t ", 0, ""},
        {"unreadable input", {}, HookPhase::Pre, {}, "{\"tool_name\":", 0, ""},
        {"input that is no object", {}, HookPhase::Pre, {}, "[\"rm -rf /\"]", 0, ""},
    };
    for (const auto& c : cases) {
        const auto file = hookFile(c.hooks, c.phase);
        expectRun(run(file, c.args, c.input), c.exit, c.err, c.what);
    }
}

TEST_F(HookProgram, ProtectedFilesCannotBeEditedWhateverTheRules) {
    const auto pre = hookFile({}, HookPhase::Pre, "pre");
    const auto post = hookFile({}, HookPhase::Post, "post");
    struct Case {
        std::string input;
        std::string hit;  //!< the protected name or segment; empty when allowed
    };
    // The block message names the matched protected name or segment, then the path as it was
    // given.
    const auto denied = [](const std::string& what, const std::string& path) {
        return "Korunan dosya/yapılandırma düzenlenemez (" + what + "): " + path;
    };
    // Protected basenames compare without case and accept Windows separators, so '.ENV.Local'
    // reports '.env.local'. Segments match a path inside the directory, the directory itself, and
    // a relative path such as .git/config. env.ts and .envrc pass, and a Read of a .env file is
    // allowed.
    const Case cases[] = {
        {writeCall("/repo/.env.production", "A=1"), ".env.production"},
        {writeCall("C:\\Repo\\Web\\.ENV.Local", "A=1"), ".env.local"},
        {writeCall("/repo/.env.staging", "A=1"), ".env.staging"},
        {writeCall("/repo/web/tsconfig.json", "{}", "Edit"), "tsconfig.json"},
        {writeCall("/repo/eslint.config.mjs", "x"), "eslint.config.mjs"},
        {writeCall("/home/u/.ssh/authorized_keys", "k"), "/.ssh/"},
        {writeCall("/home/u/.aws/credentials", "k"), "/.aws/"},
        {writeCall("/repo/.git/hooks/pre-commit", "exit 0"), "/.git/hooks/"},
        {writeCall("/repo/.git/hooks", "x"), "/.git/hooks/"},
        {writeCall("/repo/.git/config", "x"), "/.git/config"},
        {writeCall(".git/config", "x"), "/.git/config"},
        {writeCall("/repo/src/env.ts", "x"), ""},
        {writeCall("/repo/.envrc", "x"), ""},
        {json::serialize(
             json::object{{"tool_name", "Read"}, {"tool_input", json::object{{"file_path", "/r/.env"}}}}),
         ""},
    };
    for (const auto& c : cases) {
        const auto path = json::parse(c.input).at("tool_input").at("file_path").as_string();
        expectRun(run(pre, {}, c.input), c.hit.empty() ? 0 : 2,
                  c.hit.empty() ? "" : blocked({denied(c.hit, std::string(path))}), c.input);
        // The same inputs after the call neither block nor warn, so path protection acts only
        // before a write.
        expectRun(run(post, {}, c.input), 0, "", "after the call: " + c.input);
    }
}

TEST_F(HookProgram, ConditionsOfTheHookProgram) {
    using enum HookOperator;
    HookSettings hooks;
    // Without a prompt field, not_contains matches, but contains and the regex '^$' do not.
    // '^deploy$' matches a middle line, so anchors work per line. 'Deploy' does not match
    // 'deploy'. The 'cut' rule's needle is searched only in the first 16384 characters. The
    // 'exact' rule needs both starts_with and ends_with to hold.
    hooks.rules = {
        panelRule("empty-not-contains", HookEvent::Tool, HookAction::Warn,
                  {{HookField::Prompt, NotContains, "x"}}),
        panelRule("empty-contains", HookEvent::Tool, HookAction::Warn, {{HookField::Prompt, Contains, "x"}}),
        panelRule("empty-regex", HookEvent::Tool, HookAction::Warn, {{HookField::Prompt, RegexMatch, "^$"}}),
        panelRule("multi-line", HookEvent::Bash, HookAction::Block,
                  {{HookField::Command, RegexMatch, "^deploy$"}}),
        panelRule("case", HookEvent::Bash, HookAction::Block, {{HookField::Command, RegexMatch, "Deploy"}}),
        panelRule("cut", HookEvent::Bash, HookAction::Block, {{HookField::Command, RegexMatch, "needle"}}),
        panelRule("exact", HookEvent::Bash, HookAction::Warn,
                  {{HookField::Command, StartsWith, "echo"}, {HookField::Command, EndsWith, "x"}}),
    };
    const auto file = hookFile(hooks, HookPhase::Pre);
    const std::string emptyOnly = warned({"Panel empty-not-contains: ileti empty-not-contains"});
    // Warnings are printed before the block report. The exit is 2 because 'multi-line' blocks,
    // while 'case' does not fire.
    expectRun(run(file, {}, bashCall("echo 1\ndeploy\nexit 0")), 2,
              emptyOnly + blocked({"[multi-line] ileti multi-line"}), "multi-line, case-sensitive");
    // After 16384 'e' characters the needle starts at character 16385, past the cut, so 'cut' does
    // not fire.
    expectRun(run(file, {}, bashCall(std::string(16384, 'e') + "needle")), 0, emptyOnly,
              "past 16384 characters");
    std::string wide;
    // 16378 'ş' plus 'needle' make 16384 characters but 32762 bytes. The needle is still found, so
    // the cut counts characters, not bytes.
    for (int i = 0; i < 16378; ++i) wide += "ş";
    expectRun(run(file, {}, bashCall(wide + "needle")), 2, emptyOnly + blocked({"[cut] ileti cut"}),
              "characters, not bytes");
    // 'echo x' starts with echo and ends with x, so 'exact' warns, after the not-contains rule
    // that fires on every call here.
    expectRun(run(file, {}, bashCall("echo x")), 0,
              warned({"Panel empty-not-contains: ileti empty-not-contains", "Panel exact: ileti exact"}),
              "starts_with and ends_with");
}

TEST_F(HookProgram, SuppressionDirectivesAfterAFileEdit) {
    const auto file = hookFile({}, HookPhase::Post);
    // The Post warning lists each distinct directive once, in order of first appearance and as
    // written, so 'NOQA' keeps its case. '#[allow(x)]' is not among the reported directives.
    const std::string code =
        "// @ts-ignore\nconst a = 1; // eslint-disable-line\n// @ts-ignore\nx = 2  # NOQA\n# type: "
        "ignore\n#[allow(x)]";
    expectRun(
        run(file, {}, writeCall("/r/a.ts", code)), 0,
        warned({"Tip/lint susturma yönergesi algılandı (@ts-ignore, eslint-disable-line, # NOQA, # type: "
                "ignore); bastırmak yerine kök nedeni düzelt."}),
        "post");
    // The same payload run with a 'pre' argument gives no warning, so the scan runs only after the
    // call.
    expectRun(run(file, {"pre"}, writeCall("/r/a.ts", code)), 0, "", "pre");
    const std::string edit = json::serialize(json::object{
        {"tool_name", "Edit"},
        {"tool_input",
         json::object{{"file_path", "/r/a.py"}, {"old_string", "a"}, {"new_string", "a  # noqa"}}}});
    // For an Edit only new_string is scanned, and its '# noqa' is reported in lower case, as
    // written.
    expectRun(run(file, {}, edit), 0,
              warned({"Tip/lint susturma yönergesi algılandı (# noqa); bastırmak yerine kök nedeni düzelt."}),
              "new text of an edit");
    // Only regex_match conditions are cut; the scan for directives reads the whole text.
    expectRun(
        run(file, {}, writeCall("/r/a.ts", std::string(17000, 'x') + "\n// @ts-ignore\n")), 0,
        warned({"Tip/lint susturma yönergesi algılandı (@ts-ignore); bastırmak yerine kök nedeni düzelt."}),
        "directive after 17000 characters");
}

TEST_F(HookProgram, PayloadShapesOfTheClis) {
    HookSettings hooks;
    // stop-rule matches a summary containing 'bitti', and tool-rule matches tool names starting
    // with 'mcp__'.
    hooks.rules = {
        panelRule("stop-rule", HookEvent::Stop, HookAction::Block,
                  {{HookField::Summary, HookOperator::Contains, "bitti"}}),
        panelRule("tool-rule", HookEvent::Tool, HookAction::Warn,
                  {{HookField::Tool, HookOperator::StartsWith, "mcp__"}}),
    };
    const auto notify = hookFile(hooks, HookPhase::Notify, "notify");
    const auto pre = hookFile(hooks, HookPhase::Pre, "pre");
    const std::string turnDone =
        R"({"type":"agent-turn-complete","turn-id":"7","last-assistant-message":"İş bitti."})";
    struct Case {
        const char* what;
        fs::path file;
        std::vector<std::string> args;
        std::string input;
        int exit;
        std::string err;
    };
    // A notify file takes the payload as its argument, or reads stdin when given none. A 'notify'
    // word before the payload switches a pre file. In notify even a block rule only warns. The
    // summary comes from last-assistant-message or last_assistant_message. A notification with a
    // command also raises the bash rules. arguments/toolName and input/name stand in for
    // tool_input/tool_name. A non-object tool_input makes the whole payload the input. Stop rules
    // fire only in notifications.
    const Case cases[] = {
        {"codex passes the payload as an argument",
         notify,
         {turnDone},
         "",
         0,
         warned({"Panel stop-rule: ileti stop-rule"})},
        {"notify named before the payload",
         pre,
         {"notify", turnDone},
         "",
         0,
         warned({"Panel stop-rule: ileti stop-rule"})},
        {"notify without an argument reads standard input",
         notify,
         {},
         turnDone,
         0,
         warned({"Panel stop-rule: ileti stop-rule"})},
        {"summary falls back to the payload",
         notify,
         {},
         R"({"tool_input":{"x":1},"last_assistant_message":"bitti"})",
         0,
         warned({"Panel stop-rule: ileti stop-rule"})},
        {"a notification raises bash for its command",
         notify,
         {R"({"command":"rm -rf /"})"},
         "",
         0,
         warned({kRmRfName + ": " + kRmRf})},
        {"agy arguments and toolName",
         pre,
         {},
         R"({"toolName":"run_command","arguments":{"CommandLine":"x","command":"rm -rf /"}})",
         2,
         blocked({"[builtin-rm-rf] " + kRmRf})},
        {"input member and name",
         pre,
         {},
         R"({"name":"mcp__office__x","input":{"a":1}})",
         0,
         warned({"Panel tool-rule: ileti tool-rule"})},
        {"a tool_input that is no object leaves the payload as input",
         pre,
         {},
         R"({"tool_input":"?","command":"rm -rf ..","tool_name":"Bash"})",
         2,
         blocked({"[builtin-rm-rf] " + kRmRf})},
        {"stop rules are raised by notifications only", pre, {}, R"({"summary":"bitti"})", 0, ""},
    };
    for (const auto& c : cases) expectRun(run(c.file, c.args, c.input), c.exit, c.err, c.what);
}

TEST_F(HookProgram, DamagedHookFilesBlock) {
    struct Case {
        std::string content;
        std::string why;
    };
    // Each damaged file blocks any call with exit 2. The stderr line names the reason in
    // parentheses and ends with the path. For truncated JSON only that frame is asserted, not the
    // parser's wording.
    const Case cases[] = {
        {"{\"velkarinHook\":\"hookify\",", "incomplete JSON"},
        {"{\"velkarinHook\":\"other\"}", "bilinmeyen kanca türü"},
        {"{\"velkarinHook\":\"hookify\",\"defaultPhase\":\"pre\",\"dryRun\":false,\"rules\":[{\"id\":\"x\"}],"
         "\"suppressionSrc\":\"x\",\"protectedBasenames\":[],\"protectedSegments\":[]}",
         "\"rules\" alanı geçersiz"},
        {"{\"velkarinHook\":\"hookify\",\"defaultPhase\":\"sometimes\"}", "\"defaultPhase\" alanı geçersiz"},
    };
    for (const auto& c : cases) {
        const auto file = dir_.write("damaged", c.content);
        const auto r = run(file, {}, bashCall("ls"));
        EXPECT_EQ(r.exitCode, 2) << c.content;
        EXPECT_TRUE(r.err.starts_with("[hookify:engel]\n- Kanca dosyası okunamadı (")) << r.err;
        EXPECT_TRUE(r.err.ends_with("): " + file.native() + "\n")) << r.err;
        if (c.why != "incomplete JSON") {
            EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        }
    }
}

TEST_F(HookProgram, OtherFilesAreNoHookFiles) {
    // A JSON file without the velkarinHook marker is not taken as a hook file. The program falls
    // back to its command-line usage and exits 2.
    const auto plain = dir_.write("plain.json", R"({"tool_name":"Bash"})");
    const auto r = run(plain, {}, "");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.starts_with("Kullanım:")) << r.err;
}

TEST_F(HookProgram, DenyHookAnswersDenyAfterItsInput) {
    // The deny hook reads its input to the end, even when it is empty, then prints a fixed deny
    // decision on stdout and exits 0.
    const auto deny = dir_.write("office-deny-hook", buildDenyHookFile());
    const std::string answer =
        R"({"decision":"deny","reason":"Ruze politikasi: bu yerlesik arac kapali; office-mcp araclarini kullan."})";
    for (const std::string& input :
         {std::string(R"({"tool_name":"search_web","tool_input":{"q":"x"}})"), std::string()}) {
        const auto r = run(deny, {}, input);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, answer);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(HookProgram, DenyHookGivesUpWhenItsInputNeverEnds) {
    const auto deny = dir_.write("office-deny-hook", buildDenyHookFile());
    // The program keeps a writer of its own input open, so the input never ends.
    const auto r = testing::runProcess(
        {"/bin/sh", "-c", R"(mkfifo "$2" && exec 3<>"$2" && exec "$0" "$1" <"$2")",
         testing::builtProgram("velkarin-node"), deny.native(), (dir_ / "fifo").native()});
    // The shell holds the FIFO open for writing on fd 3 and execs the program with the FIFO as
    // stdin, so its input never ends. The program must stop by itself with exit 1 before
    // runProcess times out, and print no decision.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(HookProgram, RegisteredCommandsRunThroughAShell) {
    // The directory name holds spaces, both quote kinds, $HOME, backquotes and a backslash. The
    // registered commands must quote the program and the file so that the shell passes the path
    // unchanged and expands nothing.
    const fs::path awkward = dir_ / "kanca 'tek' \"çift\" $HOME `id` \\ters";
    fs::create_directories(awkward);
    const fs::path pre = awkward / "hookify pre";
    fs::copy_file(hookFile({}, HookPhase::Pre), pre);
    const std::string node = testing::builtProgram("velkarin-node");
    // Both command formats must reach the copied file and block 'rm -rf /' exactly as a direct run
    // does.
    for (const auto& command : {formatHookCommand(node, pre), formatAgyHookCommand(node, pre)}) {
        const auto r = testing::runProcess({"/bin/sh", "-c", command}, withInput(bashCall("rm -rf /")));
        EXPECT_EQ(r.exitCode, 2) << command << "\n" << r.err;
        EXPECT_EQ(r.err, blocked({"[builtin-rm-rf] " + kRmRf})) << command;
    }
    // codex runs the notify array itself and appends the payload.
    HookSettings hooks;
    hooks.rules = {panelRule("stop-rule", HookEvent::Stop, HookAction::Block,
                             {{HookField::Summary, HookOperator::Contains, "bitti"}})};
    const fs::path notify = awkward / "hookify notify";
    fs::copy_file(hookFile(hooks, HookPhase::Notify, "n"), notify);
    const std::string config = buildCodexNotifyConfig(node, notify);
    std::vector<std::string> argv;
    // The config line's value after '=' is a JSON array of argv strings. It runs without a shell
    // and with the payload appended, and must raise the stop rule as a warning.
    const json::value notifyArray = json::parse(config.substr(config.find('=') + 1));
    for (const auto& a : notifyArray.as_array()) argv.emplace_back(a.as_string());
    argv.push_back(R"({"type":"agent-turn-complete","last-assistant-message":"bitti"})");
    const auto r = testing::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, warned({"Panel stop-rule: ileti stop-rule"}));
}

}  // namespace
}  // namespace velkarin::node_core

/*
 * Tests how a JSON turn body becomes a CliTurn and how that turn becomes the exact argument list
 * for the agy, claude, codex and pi CLIs, plus the time and prompt size limits checked before a
 * run. Each body goes through common::parseJson and readCliTurn, and the builders then map the
 * turn, a device level and the optional file paths into arguments. Arguments are compared element
 * by element, so order matters as much as content.
 */
#include "agents/cli_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agents/cli_turn.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {
namespace {

namespace json = common::json;
using protocol::DeviceLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Args = std::vector<std::string>;

// A parse failure is recorded as a test failure, with the parser's message.
CliTurn turnFrom(std::string_view bodyJson) {
    auto body = common::parseJson(bodyJson);
    EXPECT_TRUE(body.ok()) << body.message();
    return readCliTurn(body->as_object());
}

CliTurn baseTurn() {
    // Most tests compare against this turn's "m1" model and "-p=merhaba" prompt, and its 600
    // second limit gives agy's "570s" print timeout.
    return turnFrom(R"({"runId":"r1","agentId":"atlas","prompt":"merhaba","model":"m1","timeoutSec":600})");
}

TEST(ReadCliTurn, DefaultsAndPresence) {
    const CliTurn plain = baseTurn();
    // A body without "cli" runs agy, and missing kind, conversation and MCP fields leave those
    // features off.
    EXPECT_EQ(plain.cli, "agy");
    EXPECT_FALSE(plain.decision);
    EXPECT_FALSE(plain.conversationId);
    EXPECT_FALSE(plain.officeServer());

    const CliTurn full = turnFrom(
        R"({"agentId":"atlas","cli":"codex","kind":"decision","prompt":"p","model":"m","conversationId":null,
            "timeoutSec":30,"mcpUrl":"http://127.0.0.1:9/mcp","mcpToken":"t","agentProfile":"is_uzman",
            "specialists":["muhendislik/kod"],"builtins":["web"],"hooks":{"profile":"strict"}})");
    EXPECT_EQ(full.cli, "codex");
    EXPECT_TRUE(full.decision);
    EXPECT_FALSE(full.conversationId);  // null means a new conversation
    EXPECT_TRUE(full.officeServer());
    EXPECT_TRUE(full.withSpecialists());
    EXPECT_THAT(full.specialists, ElementsAre("muhendislik/kod"));
    EXPECT_THAT(full.builtins, ElementsAre("web"));
    ASSERT_TRUE(full.hooks);
    EXPECT_EQ(common::stringMember(*full.hooks, "profile"), "strict");

    // The office server needs both its address and a token.
    EXPECT_FALSE(turnFrom(R"({"mcpUrl":"http://127.0.0.1:9/mcp"})").officeServer());
    EXPECT_FALSE(turnFrom(R"({"mcpToken":"t"})").officeServer());
}

TEST(CheckTurnLimits, AcceptsOneToMaxOnly) {
    // Both ends of 1..2400 are accepted. An accepted value gives an empty result, and a refused
    // one gives a message that quotes the value.
    EXPECT_FALSE(checkTurnLimits(1));
    EXPECT_FALSE(checkTurnLimits(2400));
    for (const int64_t bad : {int64_t{0}, int64_t{2401}, int64_t{-5}}) {
        const auto refused = checkTurnLimits(bad);
        ASSERT_TRUE(refused) << bad;
        EXPECT_EQ(refused->message, "Süre 1..2400 saniye aralığında olmalı: " + std::to_string(bad));
    }
    // A number beyond int64 can only be too large.
    EXPECT_TRUE(checkTurnLimits(turnFrom(R"({"timeoutSec":18446744073709551615})").timeoutSec));
}

TEST(AgyArgs, OrderWithEveryOption) {
    CliTurn turn = baseTurn();
    turn.effort = "high";
    turn.conversationId = "c-1";
    turn.agentProfile = "is";
    // Fixed flags come first, then effort, conversation and agent when set. The prompt is always
    // last, as one "-p=" argument.
    EXPECT_THAT(buildAgyArgs(turn),
                ElementsAre("--output-format", "stream-json", "--model", "m1", "--print-timeout", "570s",
                            "--dangerously-skip-permissions", "--effort", "high", "--conversation", "c-1",
                            "--agent", "is", "-p=merhaba"));
    EXPECT_THAT(buildAgyArgs(baseTurn()),
                ElementsAre("--output-format", "stream-json", "--model", "m1", "--print-timeout", "570s",
                            "--dangerously-skip-permissions", "-p=merhaba"));
}

TEST(AgyArgs, PrintTimeoutLeavesAMarginButNeverUnder30) {
    // The print timeout is the limit minus 30 seconds, but never below 30: 2400 gives 2370 and 61
    // gives 31, while 60, 45 and 1 all give 30.
    const std::pair<int64_t, int64_t> cases[] = {{2400, 2370}, {45, 30}, {1, 30}, {60, 30}, {61, 31}};
    for (const auto& [limit, expected] : cases) EXPECT_EQ(agyPrintTimeoutSec(limit), expected) << limit;
}

TEST(AgyPrompt, ByteLimitIsInclusive) {
    // MAX_PROMPT_BYTES is 122880: a prompt of exactly that many bytes passes, and one more byte is
    // refused.
    EXPECT_FALSE(checkAgyPrompt(std::string(MAX_PROMPT_BYTES, 'a'), "linux"));
    const auto refused = checkAgyPrompt(std::string(MAX_PROMPT_BYTES + 1, 'a'), "linux");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "Prompt cok buyuk: 122881 bayt > 122880 (Linux MAX_ARG_STRLEN siniri).");

    // The limit counts UTF-8 bytes, not characters: 61441 "ş" are 122882 bytes.
    std::string turkish;
    for (int i = 0; i < 61441; ++i) turkish += "ş";
    // Refused on darwin too, so the byte limit is not kept only for Linux.
    EXPECT_TRUE(checkAgyPrompt(turkish, "darwin"));
}

TEST(AgyPrompt, WindowsCountsCommandLineCharacters) {
    // WIN_MAX_PROMPT_CHARS is 30000: 30000 characters pass and 30001 are refused.
    EXPECT_FALSE(checkAgyPrompt(std::string(WIN_MAX_PROMPT_CHARS, 'a'), "win32"));
    const auto refused = checkAgyPrompt(std::string(WIN_MAX_PROMPT_CHARS + 1, 'a'), "win32");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message,
              "Prompt Windows komut satırına sığmıyor: 30001 karakter > 30000 (agy promptu argv'den alır).");
    // 20000 two-byte characters are 40000 bytes but 20000 characters on Windows.
    std::string turkish;
    for (int i = 0; i < 20000; ++i) turkish += "ş";
    EXPECT_FALSE(checkAgyPrompt(turkish, "win32"));
    // Characters outside the basic plane take two units of a Windows command line.
    std::string emoji;
    for (int i = 0; i < 15001; ++i) emoji += "😀";
    // 15001 emoji count as 30002 units, which is over 30000.
    EXPECT_TRUE(checkAgyPrompt(emoji, "win32"));
}

// These eight Edit patterns open Claude's deny list on every turn, in this order.
const Args kProtectedEdits{"Edit(**/.claude/**)", "Edit(**/.mcp.json)",    "Edit(**/.gemini/**)",
                           "Edit(**/.codex/**)",  "Edit(**/.velkarin/**)", "Edit(**/.github/workflows/**)",
                           "Edit(**/SKILL.md)",   "Edit(**/.env)"};

// Builds the comma-joined deny value. When web is false, WebFetch and WebSearch are added at the
// end.
std::string joinedDeny(bool web) {
    std::string out;
    for (const auto& e : kProtectedEdits) out += (out.empty() ? "" : ",") + e;
    return web ? out : out + ",WebFetch,WebSearch";
}

TEST(ClaudeArgs, LevelsGivePermissionModeAndAllowedTools) {
    struct Case {
        DeviceLevel level;
        const char* mode;
        const char* allowed;
    };
    // Read gets the "default" permission mode and only the office tools. Approve switches to
    // acceptEdits, and only Auto adds Bash.
    const Case cases[] = {{DeviceLevel::Read, "default", "mcp__office"},
                          {DeviceLevel::Approve, "acceptEdits", "mcp__office"},
                          {DeviceLevel::Auto, "acceptEdits", "mcp__office,Bash"}};
    for (const auto& c : cases) {
        EXPECT_THAT(
            buildClaudeArgs(baseTurn(), c.level, {}),
            ElementsAre("-p", "--output-format", "stream-json", "--verbose", "--model", "m1",
                        "--strict-mcp-config", "--permission-mode", c.mode, "--allowedTools", c.allowed,
                        "--setting-sources", "user", "--disallowedTools", joinedDeny(false)))
            << protocol::levelName(c.level);
    }
}

TEST(ClaudeArgs, EveryOptionalPartInOrder) {
    CliTurn turn = baseTurn();
    turn.conversationId = "sess";
    turn.decision = true;
    ClaudeFiles files{"/tmp/t/mcp.json", "/tmp/t/settings.json", R"({"a":{}})"};
    // A conversation adds --resume after the model, the MCP file comes before --strict-mcp-config,
    // a decision adds --max-turns 1 before the deny list, and agents and settings come last.
    EXPECT_THAT(
        buildClaudeArgs(turn, DeviceLevel::Auto, files),
        ElementsAre("-p", "--output-format", "stream-json", "--verbose", "--model", "m1", "--resume", "sess",
                    "--mcp-config", "/tmp/t/mcp.json", "--strict-mcp-config", "--permission-mode",
                    "acceptEdits", "--allowedTools", "mcp__office,Bash", "--setting-sources", "user",
                    "--max-turns", "1", "--disallowedTools", joinedDeny(false), "--agents", R"({"a":{}})",
                    "--settings", "/tmp/t/settings.json"));
}

TEST(ClaudeArgs, WebRules) {
    struct Case {
        std::optional<bool> cliWeb;
        std::optional<bool> web;
        bool allowed;
    };
    // cliWeb decides whenever it is set, for example true over web false and false over web true.
    // Only when it is unset does web decide, and with both unset web stays denied.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, true, true},
        {std::nullopt, false, false},
        {true, false, true},
        {false, true, false},
        {true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        CliTurn turn = baseTurn();
        turn.cliWeb = c.cliWeb;
        turn.web = c.web;
        Args expected = kProtectedEdits;
        if (!c.allowed) expected.insert(expected.end(), {"WebFetch", "WebSearch"});
        EXPECT_THAT(claudeDenyList(turn), ElementsAreArray(expected))
            << "cliWeb " << c.cliWeb.value_or(-1) << " web " << c.web.value_or(-1);
    }
}

TEST(CodexArgs, LevelsGiveSandboxArguments) {
    // Read is read-only, and Approve and Auto both get workspace-write, but only Auto also gets
    // network access.
    const std::pair<DeviceLevel, Args> cases[] = {
        {DeviceLevel::Read, {"--sandbox", "read-only"}},
        {DeviceLevel::Approve, {"--sandbox", "workspace-write"}},
        {DeviceLevel::Auto,
         {"--sandbox", "workspace-write", "-c", "sandbox_workspace_write.network_access=true"}},
    };
    for (const auto& [level, sandbox] : cases) {
        Args expected{"exec", "--json", "--model", "m1"};
        expected.insert(expected.end(), sandbox.begin(), sandbox.end());
        // Every codex run ends its fixed part with approval "never", the git check skipped, -C
        // with the working folder, and "-" as the last argument.
        expected.insert(expected.end(),
                        {"-c", "approval_policy=\"never\"", "--skip-git-repo-check", "-C", "/w/atlas", "-"});
        EXPECT_THAT(buildCodexArgs(baseTurn(), level, "/w/atlas", std::nullopt), ElementsAreArray(expected))
            << protocol::levelName(level);
    }
}

TEST(CodexArgs, EveryOptionalPartInOrder) {
    CliTurn turn = baseTurn();
    turn.effort = "medium";
    turn.cliWeb = true;
    turn.mcpUrl = "http://127.0.0.1:7/mcp?a=\"b\"";
    turn.mcpToken = "gizli-token";
    turn.conversationId = "th-1";
    const Args args = buildCodexArgs(turn, DeviceLevel::Read, "/w/atlas", R"(notify=["/bin/node","/t/h"])");
    // After the fixed part come effort, the two web search settings, the office URL with its
    // quotes escaped, and the token's variable name. Next is the extra config, passed unchanged,
    // and last come resume with its id, then "-".
    EXPECT_THAT(args, ElementsAre("exec", "--json", "--model", "m1", "--sandbox", "read-only", "-c",
                                  "approval_policy=\"never\"", "--skip-git-repo-check", "-C", "/w/atlas",
                                  "-c", "model_reasoning_effort=\"medium\"", "-c", "web_search=\"live\"",
                                  "-c", "tools.web_search=true", "-c",
                                  R"(mcp_servers.office.url="http://127.0.0.1:7/mcp?a=\"b\"")", "-c",
                                  R"(mcp_servers.office.bearer_token_env_var="VELKARIN_OFFICE_MCP_TOKEN")",
                                  "-c", R"(notify=["/bin/node","/t/h"])", "resume", "th-1", "-"));
    // The token itself never reaches the command line, only the name of the variable that holds
    // it.
    for (const auto& arg : args) EXPECT_EQ(arg.find("gizli-token"), std::string::npos) << arg;
}

TEST(CodexArgs, WebOnlyFromCliWebAndNeverInADecision) {
    CliTurn webOnly = baseTurn();
    webOnly.web = true;  // codex never looks at `web`
    CliTurn decision = baseTurn();
    decision.cliWeb = true;
    decision.decision = true;
    // Neither a turn with only web set nor a decision turn with cliWeb set gets any web_search
    // argument.
    for (const CliTurn& turn : {webOnly, decision}) {
        for (const auto& arg : buildCodexArgs(turn, DeviceLevel::Auto, "/w", std::nullopt)) {
            EXPECT_EQ(arg.find("web_search"), std::string::npos) << arg;
        }
    }
}

TEST(CodexArgs, ModelListingIsOnlyDebugModels) {
    CliTurn turn = baseTurn();
    turn.listModels = true;
    turn.effort = "high";
    // Listing models replaces the whole command, so effort and the extra config are dropped.
    EXPECT_THAT(buildCodexArgs(turn, DeviceLevel::Auto, "/w", R"(notify=["x"])"),
                ElementsAre("debug", "models"));
}

TEST(PiArgs, LevelsAndDefaults) {
    // Flags every pi run starts with. The session folder is ".pi-oturum" under the working folder.
    const Args head{"-p",           "--mode",
                    "json",         "--no-extensions",
                    "--no-skills",  "--no-prompt-templates",
                    "--no-themes",  "--session-dir",
                    "/w/.pi-oturum"};
    const std::pair<DeviceLevel, Args> cases[] = {
        {DeviceLevel::Read, {"--exclude-tools", "edit,write,bash,powershell"}},
        {DeviceLevel::Approve, {"--exclude-tools", "bash,powershell"}},
        {DeviceLevel::Auto, {}},
    };
    for (const auto& [level, tail] : cases) {
        Args expected = head;
        expected.insert(expected.end(), {"--model", "m1"});
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_THAT(buildPiArgs(baseTurn(), level, "/w", std::nullopt), ElementsAreArray(expected));
    }

    CliTurn turn = baseTurn();
    turn.model = "varsayilan";  // pi's own default: no --model
    turn.conversationId = "s-9";
    turn.effort = "low";
    Args expected = head;
    // "varsayilan" leaves --model out. The conversation becomes --session, effort becomes
    // --thinking, and the fourth argument is loaded with -e.
    expected.insert(expected.end(), {"--session", "s-9", "--thinking", "low", "-e", "/t/ruze-kopru.ts"});
    EXPECT_THAT(buildPiArgs(turn, DeviceLevel::Auto, "/w", "/t/ruze-kopru.ts"), ElementsAreArray(expected));
}

TEST(PiArgs, DecisionEndsWithNoToolsAndGetsNoBridge) {
    CliTurn turn = baseTurn();
    turn.decision = true;
    // A decision turn gets no -e bridge and no --exclude-tools, even at Read; --no-tools is its
    // last argument.
    const Args args = buildPiArgs(turn, DeviceLevel::Read, "/w", "/t/ruze-kopru.ts");
    EXPECT_EQ(args.back(), "--no-tools");
    EXPECT_EQ(std::count(args.begin(), args.end(), "-e"), 0);
    EXPECT_EQ(std::count(args.begin(), args.end(), "--exclude-tools"), 0);
}

}  // namespace
}  // namespace velkarin::node_core

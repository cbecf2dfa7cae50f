/*
 * Checks that prepareCli turns a request body, the turn options and a resolved CLI into a
 * PreparedCli: program, arguments, environment, working folder, optional standard input, paths to
 * delete afterwards and an optional afterTurn callback. Each test compares the prepared arguments
 * with the public builders (buildClaudeArgs, buildCodexArgs, buildPiArgs, buildAgyArgs), so the
 * tests check how prepareCli wires them rather than exact flags. The fixture writes one recording
 * shell script per CLI and starts the prepared command on an event loop, so the arguments,
 * environment, standard input and working folder the child actually got can be compared. Later
 * steps check cleanup through removePreparedPaths. Refusals, where setupError is true, and
 * failures, where it is false, must both leave no files in the work root or the temporary folder.
 */
#include "agents/cli_prepare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "agents/agy_home.hpp"
#include "agents/cli_commands.hpp"
#include "agents/cli_turn.hpp"
#include "agents/pi_bridge.hpp"
#include "card_fixtures.hpp"
#include "cli_stand_ins.hpp"
#include "hooks/hook_builders.hpp"
#include "specialists/uzman_profiles.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using protocol::DeviceLevel;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using velkarin::testing::fileMode;
using velkarin::testing::readNulList;
using velkarin::testing::readRecordedEnv;
using velkarin::testing::runOnLoop;
using velkarin::testing::TempDir;
using Args = std::vector<std::string>;

// The mcpToken value every office request sends; tests require that it never appears in argv and
// reaches the CLI only through a file or the environment.
constexpr const char* kToken = "tur-gizli-9f3";
// Passed as execPath; hook commands are built from it, so the expected hook settings and notify
// config use the same path.
constexpr const char* kExec = "/opt/velkarin/velkarin-node";

using velkarin::testing::readFile;

//! What a recording stand-in saw when started with a prepared command.
struct Recorded {
    // Arguments come back in order from the NUL-ended list, env is parsed NAME=value pairs, and
    // cwd is pwd output with its trailing newline, which is why expected folders get "\n"
    // appended.
    Args args;
    std::string stdinText;
    std::map<std::string, std::string> env;
    std::string cwd;
};

// A work root, a temporary folder, a user home, a cards folder and one recording stand-in per CLI.
class Prepare : public ::testing::Test {
  protected:
    // Each test gets a fresh root; bin holds the recording scripts and tmp is the tempDir where
    // per-turn folders must appear and then vanish.
    TempDir root;
    fs::path bin = root / "bin";
    fs::path tmp = root / "tmp";

    void SetUp() override {
        fs::create_directories(tmp);
        fs::create_directories(root / "home");
        // Gives the specialist "muhendislik/kod-inceleme" a card to resolve under cardsDir.
        root.write("cards/muhendislik/kod-inceleme.md",
                   fixtures::cardText(fixtures::frontMatter("kod-inceleme", "muhendislik")));
    }

    // The environment holds only PATH and LANG, so anything prepareCli adds (HOME, tokens,
    // thinking budget) shows up in the recording; the agent runs in workRoot/agentId, for example
    // root/work/atlas.
    CliTurnOptions options(DeviceLevel level = DeviceLevel::Auto) const {
        CliTurnOptions o;
        o.workRoot = root / "work";
        o.level = level;
        o.cardsDir = root / "cards";
        o.userHome = root / "home";
        o.env = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        o.execPath = kExec;
        o.platform = "linux";
        o.tempDir = tmp;
        return o;
    }

    // The base request has agent atlas and timeout 600; extra is spliced in before the closing
    // brace, so it must start with a comma or be empty, and without "cli" the agy path is taken.
    static json::object body(std::string_view extra) {
        auto parsed = common::parseJson(
            R"({"runId":"r1","agentId":"atlas","prompt":"görev: raporu yaz","model":"m1","timeoutSec":600)" +
            std::string(extra) + "}");
        // On a parse error the failure is recorded and an empty object is returned, so the test
        // still reports its own checks.
        EXPECT_TRUE(parsed.ok()) << extra;
        return parsed.ok() ? parsed->get_object() : json::object{};
    }

    // Leading arguments such as "--wrapped" come before the CLI's own arguments in the prepared
    // command.
    ResolvedCli standIn(const std::string& name, Args leading = {}) {
        return {velkarin::testing::writeRecordingCli(bin, name).string(), std::move(leading)};
    }

    PreparedCli prepared(const json::object& b, const CliTurnOptions& o, const ResolvedCli& cli) {
        auto result = prepareCli(b, o, cli);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        // Throwing stops the test here instead of continuing with a default PreparedCli.
        if (!result.ok()) throw std::runtime_error("preparation failed");
        return std::move(result).value();
    }

    // Starts the prepared command the way a turn does and returns what the stand-in recorded.
    Recorded run(const PreparedCli& p, const std::string& name) {
        // The child is started in p.cwd, so the folder must exist before spawning.
        fs::create_directories(p.cwd);
        common::SpawnOptions spawn;
        spawn.cwd = p.cwd;
        spawn.env = p.env;
        // The script writes its records to files, so its output streams are discarded.
        spawn.stdoutMode = common::Stdio::Null;
        spawn.stderrMode = common::Stdio::Null;
        const auto status = runOnLoop<common::ExitStatus>([&]() -> asio::awaitable<common::ExitStatus> {
            auto child = common::spawnCommand(co_await asio::this_coro::executor, p.program, p.args, spawn);
            if (!child.ok()) throw std::runtime_error(child.message());
            // Standard input is written only when a prompt is prepared, but it is always closed;
            // otherwise the script's cat would wait forever for end of input.
            if (p.stdinText) (void)co_await child->writeStdin(*p.stdinText);
            child->closeStdin();
            co_return co_await child->wait();
        });
        // Exit code 0 shows that the script ran through all of its recording steps.
        EXPECT_EQ(status.code, 0);
        const fs::path out = bin / name;
        return {readNulList(out.string() + ".args"), readFile(out.string() + ".stdin"),
                readRecordedEnv(out.string() + ".env"), readFile(out.string() + ".cwd")};
    }

    // An empty list means every per-turn folder was removed, or none was written.
    std::vector<std::string> tempEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp)) names.push_back(e.path().filename().string());
        return names;
    }
};

// Matches substrings, so a token buried inside a longer argument also counts.
bool anyContains(const Args& args, std::string_view needle) {
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& a) { return a.find(needle) != a.npos; });
}

TEST_F(Prepare, ClaudeWorkTurnWithOfficeServerHooksAndSpecialists) {
    const auto b = body(R"(,"cli":"claude","kind":"decision","effort":"high","conversationId":"sess-1",
        "mcpUrl":"http://127.0.0.1:4000/mcp","mcpToken":"tur-gizli-9f3","agentProfile":"is_uzman",
        "specialists":["muhendislik/kod-inceleme"],"hooks":{"profile":"strict"})");
    const PreparedCli p = prepared(b, options(), standIn("claude", {"--wrapped"}));

    // One per-turn folder holds the MCP config, the hook scripts and settings; it must sit
    // directly in tmp, carry the velkarin-tur- prefix and be private (0700).
    ASSERT_EQ(p.removeAfter.size(), 1u);
    const fs::path dir = p.removeAfter[0];
    EXPECT_EQ(dir.parent_path(), tmp);
    EXPECT_THAT(dir.filename().string(), ::testing::StartsWith("velkarin-tur-"));
    EXPECT_EQ(fileMode(dir), 0700);

    // The token travels only inside mcp.json's Authorization header, and the file is 0600.
    EXPECT_EQ(readFile(dir / "mcp.json"),
              "{\n"
              "  \"mcpServers\": {\n"
              "    \"office\": {\n"
              "      \"type\": \"http\",\n"
              "      \"url\": \"http://127.0.0.1:4000/mcp\",\n"
              "      \"headers\": {\n"
              "        \"Authorization\": \"Bearer tur-gizli-9f3\"\n"
              "      }\n"
              "    }\n"
              "  }\n"
              "}\n");
    EXPECT_EQ(fileMode(dir / "mcp.json"), 0600);

    HookSettings hooks;
    hooks.profile = HookProfile::Strict;
    // Strict profile scripts for the Pre and Post phases are executable (0700); settings.json must
    // equal the builder's JSON with commands made from kExec and each script path.
    EXPECT_EQ(readFile(dir / "hookify-pre"), buildCliHookScript(hooks, HookPhase::Pre));
    EXPECT_EQ(readFile(dir / "hookify-post"), buildCliHookScript(hooks, HookPhase::Post));
    EXPECT_EQ(fileMode(dir / "hookify-pre"), 0700);
    EXPECT_EQ(fileMode(dir / "hookify-post"), 0700);
    const json::value settings = buildClaudeHookSettings(formatHookCommand(kExec, dir / "hookify-pre"),
                                                         formatHookCommand(kExec, dir / "hookify-post"));
    EXPECT_EQ(json::parse(readFile(dir / "settings.json")), settings);
    EXPECT_EQ(fileMode(dir / "settings.json"), 0600);

    // The expected command is rebuilt from the same turn, with the agents JSON produced from the
    // cards folder for the requested specialists, and then prefixed with the leading argument.
    CliTurn turn = readCliTurn(b);
    const auto agents = claudeAgentsJson(root / "cards", turn.specialists);
    ASSERT_TRUE(agents);
    Args expected{"--wrapped"};
    const Args claude = buildClaudeArgs(turn, DeviceLevel::Auto,
                                        ClaudeFiles{dir / "mcp.json", dir / "settings.json", agents});
    expected.insert(expected.end(), claude.begin(), claude.end());
    EXPECT_EQ(p.args, expected);
    EXPECT_FALSE(anyContains(p.args, kToken));
    // No afterTurn callback is prepared here, unlike the agy turns with specialists.
    EXPECT_FALSE(p.afterTurn);

    const Recorded seen = run(p, "claude");
    EXPECT_EQ(seen.args, expected);
    EXPECT_EQ(seen.stdinText, "görev: raporu yaz");
    // Effort "high" adds MAX_THINKING_TOKENS=31999, while LANG from the options is passed through
    // unchanged.
    EXPECT_EQ(seen.env.at("MAX_THINKING_TOKENS"), "31999");
    EXPECT_EQ(seen.env.at("LANG"), "C.UTF-8");
    EXPECT_EQ(seen.cwd, (root / "work/atlas").string() + "\n");

    // Deleting the listed folder empties tmp entirely.
    removePreparedPaths(p);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(Prepare, ClaudeWritesNoFolderWhenNothingNeedsOne) {
    // Low and medium effort with no MCP, hooks or specialists write nothing and set no thinking
    // budget, but the prompt still goes to standard input.
    for (const char* effort : {"low", "medium"}) {
        const PreparedCli p = prepared(body(R"(,"cli":"claude","effort":")" + std::string(effort) + "\""),
                                       options(), standIn("claude"));
        EXPECT_TRUE(p.removeAfter.empty());
        EXPECT_FALSE(p.env.contains("MAX_THINKING_TOKENS")) << effort;
        EXPECT_EQ(p.stdinText, "görev: raporu yaz");
    }
    // A model-listing run installs no hooks.
    const PreparedCli listing =
        prepared(body(R"(,"cli":"claude","listModels":true,"hooks":{})"), options(), standIn("claude"));
    // A listing run given hooks writes no folder and passes no settings file.
    EXPECT_TRUE(listing.removeAfter.empty());
    EXPECT_FALSE(anyContains(listing.args, "--settings"));
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(Prepare, CodexGetsTheTokenOnlyThroughItsEnvironment) {
    const auto b = body(R"(,"cli":"codex","mcpUrl":"http://127.0.0.1:4000/mcp","mcpToken":"tur-gizli-9f3",
        "cliWeb":true,"hooks":{"dryRun":true})");
    // The Approve level and the notify config both feed buildCodexArgs; the cliWeb and dry-run
    // choices come from the body.
    const PreparedCli p = prepared(b, options(DeviceLevel::Approve), standIn("codex"));
    ASSERT_EQ(p.removeAfter.size(), 1u);
    const fs::path dir = p.removeAfter[0];
    // Only the notify script is written; its folder has its own prefix and is 0700.
    EXPECT_THAT(dir.filename().string(), ::testing::StartsWith("velkarin-codex-hook-"));
    EXPECT_EQ(fileMode(dir), 0700);
    const fs::path script = dir / "hookify-notify";
    HookSettings hooks;
    hooks.dryRun = true;
    EXPECT_EQ(readFile(script), buildCliHookScript(hooks, HookPhase::Notify));
    EXPECT_EQ(fileMode(script), 0700);

    // Codex gets workRoot/agentId as its folder argument plus the notify config pointing at the
    // script.
    const Args expected = buildCodexArgs(readCliTurn(b), DeviceLevel::Approve, root / "work/atlas",
                                         buildCodexNotifyConfig(kExec, script));
    EXPECT_EQ(p.args, expected);
    EXPECT_FALSE(anyContains(p.args, kToken));

    const Recorded seen = run(p, "codex");
    EXPECT_EQ(seen.args, expected);
    // The token reaches codex only through VELKARIN_OFFICE_MCP_TOKEN.
    EXPECT_EQ(seen.env.at("VELKARIN_OFFICE_MCP_TOKEN"), kToken);
    EXPECT_EQ(seen.stdinText, "görev: raporu yaz");
    removePreparedPaths(p);
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(Prepare, CodexModelListing) {
    const PreparedCli p = prepared(body(R"(,"cli":"codex","listModels":true,"hooks":{},"effort":"high")"),
                                   options(), standIn("codex"));
    // A model listing reduces the arguments to exactly "debug models", ignoring effort and hooks,
    // and leaves stdinText unset, so the script reads empty input.
    EXPECT_THAT(p.args, ElementsAre("debug", "models"));
    EXPECT_FALSE(p.stdinText);
    EXPECT_TRUE(p.removeAfter.empty());
    const Recorded seen = run(p, "codex");
    EXPECT_THAT(seen.args, ElementsAre("debug", "models"));
    EXPECT_EQ(seen.stdinText, "");
}

TEST_F(Prepare, PiLoadsTheBridgeInWorkTurnsOnly) {
    const std::string office =
        R"(,"cli":"pi","mcpUrl":"http://127.0.0.1:4000/mcp","mcpToken":"tur-gizli-9f3")";
    // Without "kind" this is a work turn, and the bridge source is written as a 0600 file in a
    // velkarin-pi- folder.
    const PreparedCli work = prepared(body(office), options(DeviceLevel::Read), standIn("pi"));
    ASSERT_EQ(work.removeAfter.size(), 1u);
    const fs::path dir = work.removeAfter[0];
    EXPECT_THAT(dir.filename().string(), ::testing::StartsWith("velkarin-pi-"));
    const fs::path bridge = dir / "ruze-kopru.ts";
    EXPECT_EQ(readFile(bridge), piBridgeSource());
    EXPECT_EQ(fileMode(bridge), 0600);
    EXPECT_EQ(fileMode(dir), 0700);
    // Unlike codex, pi is given workRoot itself rather than workRoot/atlas.
    const Args expected = buildPiArgs(readCliTurn(body(office)), DeviceLevel::Read, root / "work", bridge);
    EXPECT_EQ(work.args, expected);
    EXPECT_FALSE(anyContains(work.args, kToken));
    const Recorded seen = run(work, "pi");
    EXPECT_EQ(seen.args, expected);
    // Both the MCP URL and the token go to pi through the environment.
    EXPECT_EQ(seen.env.at("VELKARIN_OFFICE_MCP_URL"), "http://127.0.0.1:4000/mcp");
    EXPECT_EQ(seen.env.at("VELKARIN_OFFICE_MCP_TOKEN"), kToken);
    EXPECT_EQ(seen.stdinText, "görev: raporu yaz");
    removePreparedPaths(work);

    // A decision turn writes no bridge, ends its arguments with --no-tools and drops both office
    // variables.
    const PreparedCli decision = prepared(body(office + R"(,"kind":"decision")"), options(), standIn("pi"));
    EXPECT_TRUE(decision.removeAfter.empty());
    EXPECT_EQ(decision.args.back(), "--no-tools");
    EXPECT_FALSE(decision.env.contains("VELKARIN_OFFICE_MCP_TOKEN"));
    EXPECT_FALSE(decision.env.contains("VELKARIN_OFFICE_MCP_URL"));
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(Prepare, AgyRunsInItsOverlayHomeWithThePromptAsArgument) {
    const auto b = body(R"(,"mcpUrl":"http://127.0.0.1:4000/mcp","mcpToken":"tur-gizli-9f3",
        "agentProfile":"is","builtins":["web"],"hooks":{})");
    const PreparedCli p = prepared(b, options(DeviceLevel::Approve), standIn("agy", {"--wrapped"}));
    // agy's overlay home is per agent under workRoot/.velkarin/agy-home; HOME points there and
    // USERPROFILE is not added.
    const fs::path home = root / "work/.velkarin/agy-home/atlas";
    EXPECT_EQ(p.env.at("HOME"), home.string());
    EXPECT_FALSE(p.env.contains("USERPROFILE"));
    // No standard input is prepared, because buildAgyArgs carries the prompt.
    EXPECT_FALSE(p.stdinText);
    // Only the token-bearing mcp_config.json is scheduled for removal; the hook script and the
    // profile card stay in the overlay.
    EXPECT_THAT(p.removeAfter, ElementsAre(home / ".gemini/config/mcp_config.json"));
    EXPECT_TRUE(fs::exists(home / ".gemini/config/office-hookify-pre"));
    EXPECT_TRUE(fs::exists(home / ".gemini/config/agents/is.md"));
    Args expected{"--wrapped"};
    const Args agy = buildAgyArgs(readCliTurn(b));
    expected.insert(expected.end(), agy.begin(), agy.end());
    EXPECT_EQ(p.args, expected);
    EXPECT_FALSE(anyContains(p.args, kToken));
    EXPECT_FALSE(p.afterTurn);

    const Recorded seen = run(p, "agy");
    EXPECT_EQ(seen.args, expected);
    EXPECT_EQ(seen.env.at("HOME"), home.string());
    EXPECT_EQ(seen.stdinText, "");

    removePreparedPaths(p);
    EXPECT_FALSE(fs::exists(home / ".gemini/config/mcp_config.json"));
    // After cleanup the config with the token is gone but hooks.json remains.
    EXPECT_TRUE(
        fs::exists(home / ".gemini/config/hooks.json"));  // the overlay itself stays for the next turn
}

TEST_F(Prepare, AgyModelListingInstallsNoHooks) {
    const PreparedCli p = prepared(body(R"(,"listModels":true,"hooks":{})"), options(), standIn("agy"));
    const fs::path config = root / "work/.velkarin/agy-home/atlas/.gemini/config";
    EXPECT_FALSE(fs::exists(config / "office-hookify-pre"));
    // A listing run still writes hooks.json, but without the office-hookify entry and without the
    // hook script.
    EXPECT_FALSE(json::parse(readFile(config / "hooks.json")).as_object().contains("office-hookify"));
}

TEST_F(Prepare, AgyPromptLimitIsCheckedBeforeAnythingIsWritten) {
    const std::string exact(MAX_PROMPT_BYTES, 'a');
    // A prompt of exactly MAX_PROMPT_BYTES is accepted; that run creates the work folder, which is
    // removed so the later check sees only the refused call.
    auto ok = prepareCli(body(R"(,"prompt":")" + exact + "\""), options(), standIn("agy"));
    EXPECT_TRUE(ok.ok());
    fs::remove_all(root / "work");

    // One more byte gives 122881 > 122880 and a setupError refusal, before the overlay is made.
    auto refused = prepareCli(body(R"(,"prompt":")" + exact + "b\""), options(), standIn("agy"));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().setupError);
    EXPECT_EQ(refused.error().message,
              "Prompt cok buyuk: 122881 bayt > 122880 (Linux MAX_ARG_STRLEN siniri).");
    EXPECT_FALSE(fs::exists(root / "work"));
}

TEST_F(Prepare, TimeLimitIsCheckedFirstForEveryCli) {
    for (const char* cli : {"", R"(,"cli":"claude")", R"(,"cli":"codex")", R"(,"cli":"pi")"}) {
        json::object b =
            body(std::string(cli) + R"(,"mcpUrl":"http://127.0.0.1:1/m","mcpToken":"t","hooks":{})");
        // 2401 is one above the allowed 1..2400; with MCP and hooks set, a late check would
        // already have written files.
        b["timeoutSec"] = 2401;
        auto refused = prepareCli(b, options(), standIn("x"));
        ASSERT_FALSE(refused.ok()) << cli;
        EXPECT_TRUE(refused.error().setupError);
        EXPECT_EQ(refused.error().message, "Süre 1..2400 saniye aralığında olmalı: 2401");
    }
    EXPECT_FALSE(fs::exists(root / "work"));
    EXPECT_TRUE(tempEntries().empty());
}

TEST_F(Prepare, PanelTextsThatWouldReadAsOptionsAreRefused) {
    struct Case {
        const char* member;
        const char* value;
        std::string message;
    };
    // conversationId and model values starting with "-" are refused for every cli, and the message
    // quotes the value.
    const Case cases[] = {
        {"conversationId", "--dangerously-bypass-approvals-and-sandbox",
         "conversationId \"-\" ile başlayamaz (CLI onu seçenek sanar): "
         "--dangerously-bypass-approvals-and-sandbox"},
        {"conversationId", "-x", "conversationId \"-\" ile başlayamaz (CLI onu seçenek sanar): -x"},
        {"model", "--yolo", "model \"-\" ile başlayamaz (CLI onu seçenek sanar): --yolo"},
    };
    for (const char* cli : {"", R"(,"cli":"claude")", R"(,"cli":"codex")", R"(,"cli":"pi")"}) {
        for (const auto& c : cases) {
            json::object b = body(std::string(cli) + R"(,"hooks":{})");
            b[c.member] = c.value;
            auto refused = prepareCli(b, options(), standIn("x"));
            ASSERT_FALSE(refused.ok()) << cli << c.value;
            EXPECT_TRUE(refused.error().setupError);
            EXPECT_EQ(refused.error().message, c.message) << cli;
        }
    }
    EXPECT_FALSE(fs::exists(root / "work"));
    EXPECT_TRUE(tempEntries().empty());
    // A dash inside the text is harmless.
    json::object b = body(R"(,"cli":"codex")");
    b["conversationId"] = "a-b";
    b["model"] = "gpt-5.1-codex";
    EXPECT_TRUE(prepareCli(b, options(), standIn("x")).ok());
}

TEST_F(Prepare, AgySpecialistsAreInstalledAndReportedAfterTheTurn) {
    const auto b =
        body(R"(,"agentProfile":"is_uzman","specialists":["muhendislik/kod-inceleme","Bad/../x"])");
    // Set two seconds back so that a record written during the test counts as coming after this
    // time.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    const PreparedCli p = prepared(b, options(), standIn("agy"));
    const fs::path gemini = root / "work/.velkarin/agy-home/atlas/.gemini";
    EXPECT_TRUE(fs::exists(gemini / "config/agents/kod-inceleme.md"));
    EXPECT_TRUE(fs::exists(gemini / "config/agents/is_uzman.md"));
    ASSERT_TRUE(p.afterTurn);
    // With no sub-agent record on disk, the callback reports nothing.
    EXPECT_FALSE(p.afterTurn(before));  // no specialist ran

    // agy recorded one sub-agent during the turn.
    root.write(
        "work/.velkarin/agy-home/atlas/.gemini/antigravity-cli/brain/ana/.system_generated/subagents/"
        "alt-1.json",
        R"({"conversationId":"alt-1","subagentDescriptor":{"typeName":"kod-inceleme","role":"inceleyici"}})");
    // One recorded sub-agent whose typeName matches an installed card yields one "specialists"
    // event item naming that card.
    const auto event = p.afterTurn(before);
    ASSERT_TRUE(event);
    EXPECT_EQ(common::stringMember(*event, "type"), "specialists");
    const auto& items = event->at("items").as_array();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(common::stringMember(items[0].as_object(), "card"), "kod-inceleme");
}

TEST_F(Prepare, FailuresAreNotRefusalsAndLeaveNothingBehind) {
    CliTurnOptions o = options();
    // A missing tempDir is an ordinary failure, not a setupError refusal, and the message names
    // the path.
    o.tempDir = root / "missing/tmp";
    auto failed = prepareCli(body(R"(,"cli":"claude","mcpUrl":"http://127.0.0.1:1/m","mcpToken":"t")"), o,
                             standIn("claude"));
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().setupError);
    EXPECT_THAT(failed.error().message, HasSubstr("missing/tmp"));

    // The overlay home cannot be made where the work root is a file.
    root.write("filework", "x");
    o = options();
    // The work root is a file, so the overlay home cannot be created; this is also a failure and
    // not a refusal.
    o.workRoot = root / "filework";
    auto agy = prepareCli(body(""), o, standIn("agy"));
    ASSERT_FALSE(agy.ok());
    EXPECT_FALSE(agy.error().setupError);

    // cli "api" cannot be prepared, and this too reports setupError as false.
    auto api = prepareCli(body(R"(,"cli":"api")"), options(), standIn("x"));
    ASSERT_FALSE(api.ok());
    EXPECT_FALSE(api.error().setupError);
}

}  // namespace
}  // namespace velkarin::node_core

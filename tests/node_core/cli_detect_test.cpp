/*
 * Tests how the node finds installed CLIs: the PATH used for the search, sign-in checks from files
 * and variables, version and codex model parsing, and detectClis from start to end. The Detect
 * fixture writes shell scripts named after the CLIs into a temporary bin folder that is the only
 * PATH entry; each script logs its arguments and answers "--version" or "debug". detectClis is a
 * coroutine, so runOnLoop drives it to completion. The later tests check that probes stuck past
 * their time limit, or left running when detection is cancelled, are killed along with their
 * process group.
 */
#include "agents/cli_detect.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>

#include "cli_stand_ins.hpp"
#include "process_support.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/regex.hpp"

#include <sstream>

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Optional;
using velkarin::testing::runOnLoop;
using velkarin::testing::TempDir;
using velkarin::testing::writeScript;

// On Linux, five install folders (three of them under home) are added after the existing PATH
// entries, empty entries are dropped, and other variables are kept. On win32 the map comes back
// unchanged.
TEST(CliSearchEnv, AppendsTheUsualInstallFolders) {
    struct Case {
        std::optional<std::string> path;
        std::string expected;
    };
    const std::string extras =
        "/h/.local/bin:/usr/local/bin:/opt/homebrew/bin:/h/.npm-global/bin:/h/.bun/bin";
    const Case cases[] = {
        {"/usr/bin:/bin", "/usr/bin:/bin:" + extras},
        {std::nullopt, extras},
        {"", extras},
        {"/a::/b:", "/a:/b:" + extras},  // empty parts never become the current folder
    };
    for (const auto& c : cases) {
        common::EnvMap env{{"LANG", "tr_TR.UTF-8"}};
        if (c.path) env["PATH"] = *c.path;
        const auto out = cliSearchEnv(env, "/h", "linux");
        EXPECT_EQ(out.at("PATH"), c.expected) << c.path.value_or("(unset)");
        EXPECT_EQ(out.at("LANG"), "tr_TR.UTF-8");
    }
    const common::EnvMap windows{{"Path", "C:\\x"}};
    EXPECT_EQ(cliSearchEnv(windows, "C:\\Users\\u", "win32"), windows);
}

// context() builds a SignedInContext from the fixture's home, with an empty environment and
// "linux" unless given others.
class SignedIn : public ::testing::Test {
  protected:
    TempDir home;
    SignedInContext context(common::EnvMap env = {}, std::string platform = "linux") const {
        return {home.path(), std::move(env), std::move(platform)};
    }
};

TEST_F(SignedIn, NothingMeansSignedOut) {
    // With an empty home and no variables, every name is signed out, including "api" and names no
    // CLI uses.
    for (const char* cli : {"agy", "claude", "codex", "pi", "api", "unknown"}) {
        EXPECT_FALSE(isSignedIn(cli, context())) << cli;
    }
}

TEST_F(SignedIn, CredentialFiles) {
    struct Case {
        const char* cli;
        const char* file;
        std::string content;
        bool expected;
    };
    // Each case writes into a fresh folder, so no earlier file changes the result. pi's auth.json
    // counts as signed out only when it holds exactly "{}": "{ }" counts as signed in, and
    // models.json alone is enough.
    const Case cases[] = {
        {"agy", ".gemini/antigravity-cli/antigravity-oauth-token", "t", true},
        {"agy", ".gemini/jetski-standalone-oauth-token", "t", true},
        {"agy", ".gemini/jetski-standalone-oauth-token", "", false},  // an empty file is no sign-in
        {"claude", ".claude/.credentials.json", "{\"claudeAiOauth\":{}}", true},
        {"claude", ".claude/.credentials.json", "bu JSON değil {", true},  // presence only: never parsed
        {"claude", ".claude/.credentials.json", "", false},
        {"claude", ".claude.json", "{}", false},  // counts on macOS only
        {"codex", ".codex/auth.json", "{\"tokens\":{}}", true},
        {"pi", ".pi/agent/auth.json", "{}", false},  // what pi leaves after signing out
        {"pi", ".pi/agent/auth.json", "{ }", true},
        {"pi", ".pi/agent/models.json", "{}", true},
    };
    for (const auto& c : cases) {
        TempDir fresh;
        fresh.write(c.file, c.content);
        EXPECT_EQ(isSignedIn(c.cli, {fresh.path(), {}, "linux"}), c.expected) << c.cli << " " << c.file;
    }
}

TEST_F(SignedIn, AFolderCountsAsPresent) {
    // For codex a folder at the credentials path is enough; for pi it is not.
    fs::create_directories(home / ".codex/auth.json");
    EXPECT_TRUE(isSignedIn("codex", context()));
    fs::create_directories(home / ".pi/agent/auth.json");  // but pi's auth.json must be a file
    EXPECT_FALSE(isSignedIn("pi", context()));
}

TEST_F(SignedIn, MacKeepsClaudeLoginInHome) {
    home.write(".claude.json", "{}");
    EXPECT_FALSE(isSignedIn("claude", context({}, "linux")));
    EXPECT_TRUE(isSignedIn("claude", context({}, "darwin")));
}

TEST_F(SignedIn, EnvironmentKeys) {
    struct Case {
        const char* cli;
        const char* variable;
        bool expected;
    };
    // Each key counts only for the CLIs listed with it, agy is never signed in by a variable, and
    // a key set to an empty value never counts.
    const Case cases[] = {
        {"claude", "ANTHROPIC_API_KEY", true}, {"claude", "CLAUDE_CODE_OAUTH_TOKEN", true},
        {"claude", "OPENAI_API_KEY", false},   {"codex", "OPENAI_API_KEY", true},
        {"codex", "ANTHROPIC_API_KEY", false}, {"pi", "ANTHROPIC_API_KEY", true},
        {"pi", "OPENAI_API_KEY", true},        {"pi", "GEMINI_API_KEY", true},
        {"pi", "OPENROUTER_API_KEY", true},    {"agy", "GEMINI_API_KEY", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSignedIn(c.cli, context({{c.variable, "k"}})), c.expected) << c.cli << " " << c.variable;
        EXPECT_FALSE(isSignedIn(c.cli, context({{c.variable, ""}}))) << c.cli << " empty " << c.variable;
    }
}

TEST_F(SignedIn, ConfigurationFolderVariables) {
    // Each variable points at a folder that takes the place of the default folder under home.
    TempDir elsewhere;
    elsewhere.write("claude/.credentials.json", "x");
    elsewhere.write("codex/auth.json", "x");
    elsewhere.write("pi/auth.json", "{\"a\":1}");
    EXPECT_TRUE(isSignedIn("claude", context({{"CLAUDE_CONFIG_DIR", (elsewhere / "claude").string()}})));
    EXPECT_TRUE(isSignedIn("codex", context({{"CODEX_HOME", (elsewhere / "codex").string()}})));
    EXPECT_TRUE(isSignedIn("pi", context({{"PI_CODING_AGENT_DIR", (elsewhere / "pi").string()}})));
    // The variable replaces the home folder's default: credentials there no longer count.
    home.write(".codex/auth.json", "x");
    EXPECT_FALSE(isSignedIn("codex", context({{"CODEX_HOME", (elsewhere / "none").string()}})));
}

using velkarin::testing::repeat;

TEST(ParseCliVersion, Cases) {
    // A version pattern keeps the numbers and at most one pre-release suffix, dropping build data.
    // With no pattern the trimmed text is kept. Empty output gives "?". The result is cut to 40
    // characters: "sürüm " is six, plus 34 "ş", which makes 40. Invalid bytes are replaced so the
    // result is always valid UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"2.1.348 (Claude Code)\n", "2.1.348"},
        {"codex-cli 0.177.3\n", "0.177.3"},
        {"v0.73.1", "0.73.1"},
        {"agy 1.4.2-beta.1+exp.sha.5114f85 built today", "1.4.2-beta.1"},  // one suffix only
        {"version 3.10", "3.10"},
        {"  dev build  \n", "dev build"},
        {"", "?"},
        {" \n\t", "?"},
        {std::string(60, 'x'), std::string(40, 'x')},
        {"sürüm " + repeat("ş", 50), "sürüm " + repeat("ş", 34)},               // 40 characters, not bytes
        {std::string("\xff\xfe garbage"), "\xef\xbf\xbd\xef\xbf\xbd garbage"},  // shown, never invalid UTF-8
    };
    for (const auto& [output, expected] : cases) EXPECT_EQ(parseCliVersion(output), expected) << output;
}

TEST(ParseCodexModels, ListedModelsByPriority) {
    // A warning line before the JSON is skipped. Only listed models with a string slug of an
    // accepted form are kept ("Bad Slug" is not), sorted by ascending priority. Models without a
    // priority come last, and equal priorities keep their input order, so gpt-5.1-codex stays
    // before codex-auto.
    const std::string output =
        "WARNING: proceeding, even though we could not update PATH\n"
        R"({"models":[)"
        R"({"slug":"gpt-5.1-codex","visibility":"list","priority":2},)"
        R"({"slug":"gpt-5.1-codex-mini","visibility":"list"},)"
        R"({"slug":"gpt-5.1","visibility":"list","priority":1},)"
        R"({"slug":"internal","visibility":"hide","priority":0},)"
        R"({"slug":"codex-auto","visibility":"list","priority":2},)"
        R"({"slug":42,"visibility":"list"},)"
        R"({"slug":"Bad Slug","visibility":"list","priority":0},)"
        R"({"visibility":"list"},"junk"]})"
        "\n";
    EXPECT_THAT(parseCodexModels(output),
                Optional(ElementsAre("gpt-5.1", "gpt-5.1-codex", "codex-auto", "gpt-5.1-codex-mini")));
}

TEST(ParseCodexModels, NothingUsable) {
    // Nothing usable gives no list at all rather than an empty one. This covers no JSON, no listed
    // models, a models field that is not an array, text after the JSON, and JSON that is cut off.
    for (const std::string& output : {
             std::string(""),
             std::string("no models here"),
             std::string(R"({"models":[]})"),
             std::string(R"({"models":[{"slug":"x","visibility":"hide"}]})"),
             std::string(R"({"models":"nope"})"),
             std::string(R"({"models":[{"slug":"a","visibility":"list"}]} trailing)"),
             std::string(R"({"models":[{"slug":"a","visibility":"list"})"),
         }) {
        EXPECT_EQ(parseCodexModels(output), std::nullopt) << output;
    }
}

TEST(ParseCodexModels, KeepsAtMost64) {
    std::string output = R"({"models":[)";
    // The 70 models have priorities equal to their index, so the first 64 by priority, m0 to m63,
    // are kept.
    for (int i = 0; i < 70; ++i) {
        output += (i ? "," : "") + std::string(R"({"slug":"m)") + std::to_string(i) +
                  R"(","visibility":"list","priority":)" + std::to_string(i) + "}";
    }
    output += "]}";
    const auto models = parseCodexModels(output);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), MAX_CLI_MODELS);
    EXPECT_EQ(models->front(), "m0");
    EXPECT_EQ(models->back(), "m63");
}

// A bin folder of stand-in CLIs and a home folder for their credentials.
class Detect : public ::testing::Test {
  protected:
    TempDir bin;
    TempDir home;

    // PATH holds only the fixture's bin folder, so only the scripts written by cli() can be found.
    // The version time limit can be shortened for tests of stuck probes.
    DetectOptions options(std::chrono::milliseconds versionTimeout = CLI_VERSION_TIMEOUT) const {
        DetectOptions o;
        o.home = home.path();
        o.env = common::EnvMap{{"PATH", bin.path().string()}};
        o.platform = "linux";
        o.versionTimeout = versionTimeout;
        return o;
    }

    std::vector<DetectedCli> detect(DetectOptions o) {
        return runOnLoop<std::vector<DetectedCli>>([&] { return detectClis(std::move(o)); });
    }

    // Every call of the stand-in is appended to "<name>.calls" as one line of its arguments.
    void cli(const std::string& name, const std::string& onVersion, const std::string& onModels = "exit 1") {
        // The script appends its arguments to the calls file, then runs onVersion for "--version"
        // and onModels for "debug". Any other first argument does nothing.
        writeScript(bin.path(), name,
                    "printf '%s\\n' \"$*\" >> '" + (bin / (name + ".calls")).string() +
                        "'\n"
                        "case \"$1\" in\n"
                        "  --version) " +
                        onVersion +
                        " ;;\n"
                        "  debug) " +
                        onModels +
                        " ;;\n"
                        "esac\n");
    }

    std::string calls(const std::string& name) const {
        auto text = common::readWholeFile(bin / (name + ".calls"));
        // An empty string means the script was never run.
        return text.ok() ? *text : std::string();
    }
};

TEST_F(Detect, RecordsInCliOrderWithVersionsSignInAndModels) {
    cli("pi", "echo v0.73.1");
    cli("codex", "echo 'codex-cli 0.177.3'",
        "echo 'loading...' >&2; printf '%s\\n' 'note: cached' "
        "'{\"models\":[{\"slug\":\"gpt-5.1-codex\",\"visibility\":\"list\",\"priority\":3},"
        "{\"slug\":\"gpt-5.1\",\"visibility\":\"list\",\"priority\":1}]}'");
    cli("claude", "echo '2.1.348 (Claude Code)'");
    cli("agy", "echo 'agy 1.4.2' >&2");  // the version may come on standard error
    cli("api", "echo 9.9.9");            // never searched: the node's own harness
    home.write(".gemini/jetski-standalone-oauth-token", "tok");
    home.write(".claude/.credentials.json", "bu JSON değil");
    home.write(".codex/auth.json", "{}");

    // Results come in the order agy, claude, codex, pi, whatever order the scripts were written
    // in. claude's models are a fixed list, since its script answers no model listing. codex's
    // list is taken from standard output despite a note line and text on standard error. pi has no
    // credentials, so it is signed out and its models are left out of the JSON.
    const auto found = detect(options());
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(common::stringifyJson(toJson(found[0])), R"({"name":"agy","version":"1.4.2","signedIn":true})");
    EXPECT_EQ(common::stringifyJson(toJson(found[1])),
              R"({"name":"claude","version":"2.1.348","signedIn":true,"models":["opus","sonnet","haiku"]})");
    EXPECT_EQ(common::stringifyJson(toJson(found[2])),
              R"({"name":"codex","version":"0.177.3","signedIn":true,"models":["gpt-5.1","gpt-5.1-codex"]})");
    EXPECT_EQ(common::stringifyJson(toJson(found[3])),
              R"({"name":"pi","version":"0.73.1","signedIn":false})");
    EXPECT_EQ(calls("api"), "");
    // The version and the model list are asked for at the same time, so the two calls come in either order.
    const auto codexCalls = calls("codex");
    EXPECT_TRUE(codexCalls == "--version\ndebug models\n" || codexCalls == "debug models\n--version\n")
        << codexCalls;
}

TEST_F(Detect, MissingClisAreLeftOut) {
    cli("codex", "echo 1.0.0");
    const auto found = detect(options());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "codex");
    EXPECT_FALSE(found[0].signedIn);
    EXPECT_FALSE(found[0].models);
    EXPECT_EQ(calls("codex"), "--version\n");  // not signed in: its models are not asked for

    // Without PATH, not even the scripts in bin can be found.
    EXPECT_TRUE(detect([this] {
                    DetectOptions o = options();
                    o.env = common::EnvMap{};  // no PATH at all
                    return o;
                }())
                    .empty());
}

TEST_F(Detect, CodexModelProbeThatFailsGivesNoModels) {
    // The output holds a valid list, but the exit code 3 discards it.
    cli("codex", "echo 1.0.0", "echo '{\"models\":[{\"slug\":\"a\",\"visibility\":\"list\"}]}'; exit 3");
    home.write(".codex/auth.json", "{}");
    const auto found = detect(options());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].signedIn);
    EXPECT_FALSE(found[0].models);
}

TEST_F(Detect, HangingProbesAreKilledAtTheirLimit) {
    const fs::path pids = bin / "pids";
    // One prints its version and hangs; one hangs silently; codex's model listing hangs too.
    cli("claude", "echo $$ >> '" + pids.string() + "'; echo 3.1.4; exec /bin/sleep 60");
    cli("pi", "echo $$ >> '" + pids.string() + "'; exec /bin/sleep 60");
    cli("codex", "echo 0.1.0", "echo $$ >> '" + pids.string() + "'; exec /bin/sleep 60");
    home.write(".codex/auth.json", "{}");
    // Long enough for a shell to start and print on a busy machine, far below the sleeps.
    DetectOptions o = options(1500ms);
    o.modelsTimeout = 1500ms;

    const auto started = std::chrono::steady_clock::now();
    const auto found = detect(std::move(o));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);  // far below the sleeps
    ASSERT_EQ(found.size(), 3u);
    // Ordered claude, codex, pi: pi printed nothing before its kill, so it gets "?", while codex
    // keeps its version though its model listing timed out.
    EXPECT_EQ(found[0].version, "3.1.4");  // what it printed before the kill still counts
    EXPECT_EQ(found[1].version, "0.1.0");
    EXPECT_FALSE(found[1].models);
    EXPECT_EQ(found[2].version, "?");

    auto text = common::readWholeFile(pids);
    ASSERT_TRUE(text.ok());
    std::istringstream lines(*text);
    int killed = 0;
    for (pid_t pid; lines >> pid; ++killed) {
        // Signal 0 only checks whether the process exists, and ESRCH means it does not.
        EXPECT_EQ(::kill(pid, 0), -1) << "probe " << pid << " still runs";
        EXPECT_EQ(errno, ESRCH);
    }
    EXPECT_EQ(killed, 3);
}

TEST_F(Detect, ProbesLeaveNothingOfTheirGroupBehind) {
    const fs::path pids = bin / "pids";
    // claude's background child holds the output open, so its probe ends at its limit; pi's has
    // let go of the output, so its probe ends as pi exits.
    cli("claude", "echo $$ >> '" + pids.string() + "'; ( /bin/sleep 60 ) & echo 3.1.4; exit 0");
    cli("pi", "echo $$ >> '" + pids.string() + "'; ( /bin/sleep 60 ) >/dev/null 2>&1 & echo 0.2.0; exit 0");
    const auto found = detect(options(500ms));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].version, "3.1.4");
    EXPECT_EQ(found[1].version, "0.2.0");
    auto text = common::readWholeFile(pids);
    ASSERT_TRUE(text.ok());
    std::istringstream lines(*text);
    int groups = 0;
    for (pid_t pgid; lines >> pgid; ++groups) {
        // The shell's pid is checked as a process group id, which holds because each probe starts
        // as the leader of its own group; the group must be empty afterwards, background sleep
        // included.
        EXPECT_EQ(velkarin::testing::groupLeftAfter(pgid), std::vector<pid_t>{}) << "group " << pgid;
    }
    EXPECT_EQ(groups, 2);
}

TEST_F(Detect, CancelledDetectionLeavesNoProbeRunning) {
    const fs::path pids = bin / "pids";
    cli("claude", "echo $$ >> '" + pids.string() + "'; exec /bin/sleep 60");
    asio::io_context io;
    bool timerWon = false;
    // Detection is raced against a poll for the pid file. When the poll finishes first, the ||
    // operator cancels detectClis, and the test then checks that the probe it started is gone.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            using namespace asio::experimental::awaitable_operators;
            // Cancels once the probe has started (written its pid), however slowly the machine runs.
            auto probeStarted = [&]() -> asio::awaitable<void> {
                asio::steady_timer poll(co_await asio::this_coro::executor);
                // The poll gives up after 3000 rounds of 10ms, which is 30 seconds.
                for (int i = 0; i < 3000 && (!fs::exists(pids) || fs::file_size(pids) == 0); ++i) {
                    poll.expires_after(10ms);
                    co_await poll.async_wait(asio::use_awaitable);
                }
            };
            const auto winner = co_await (detectClis(options()) || probeStarted());
            // Index 1 means the poll finished first, so detection was cancelled.
            timerWon = winner.index() == 1;
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(timerWon);
    auto text = common::readWholeFile(pids);
    ASSERT_TRUE(text.ok());
    const pid_t pid = std::stoi(*text);
    EXPECT_EQ(::kill(pid, 0), -1) << "probe " << pid << " still runs";
}

TEST_F(Detect, InjectedResolverAndAProgramThatCannotStart) {
    std::vector<std::string> asked;
    DetectOptions o = options();
    // The resolver replaces the PATH search and is asked about every CLI but "api", in any order.
    // A CLI it returns nothing for is left out.
    o.resolve = [&](std::string_view cli) -> std::optional<ResolvedCli> {
        asked.emplace_back(cli);
        if (cli == "pi") return ResolvedCli{(bin / "gone").string(), {}};
        // The leading arguments come before "--version", so the shell sees "x" as $0 and
        // "--version" as $1.
        if (cli == "agy") return ResolvedCli{"/bin/sh", {"-c", "echo \"agy $0 $1\"", "x"}};
        return std::nullopt;
    };
    const auto found = detect(std::move(o));
    EXPECT_THAT(asked, ::testing::UnorderedElementsAre("agy", "claude", "codex", "pi"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "agy");
    EXPECT_EQ(found[0].version, "agy x --version");  // leading arguments come first; no version pattern
    EXPECT_EQ(found[1].name, "pi");
    // A program that cannot start is still listed, with version "?".
    EXPECT_EQ(found[1].version, "?");
}

// The real CLIs from npm, installed by scripts/fetch_test_clis.sh into build/test-clis.
TEST(DetectRealClis, VersionsOfTheNpmPackages) {
    // Skipped unless all three packages are installed.
    const fs::path bin = fs::path(VELKARIN_SOURCE_DIR) / "build/test-clis/node_modules/.bin";
    if (!fs::exists(bin / "claude") || !fs::exists(bin / "codex") || !fs::exists(bin / "pi")) {
        GTEST_SKIP() << "real CLIs not installed (scripts/fetch_test_clis.sh)";
    }
    TempDir home;
    DetectOptions o;
    o.home = home.path();
    const char* path = std::getenv("PATH");
    // PATH also holds the machine's own PATH so the CLIs' interpreter can be found, and HOME is
    // the empty temporary home, so none of them is signed in.
    o.env = common::EnvMap{{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                           {"HOME", home.path().string()}};
    o.platform = "linux";
    // The resolver searches only the packages' bin folder, so only claude, codex and pi are found,
    // in that order.
    o.resolve = searchResolver(common::EnvMap{{"PATH", bin.string()}}, "linux");
    const auto found = runOnLoop<std::vector<DetectedCli>>([&] { return detectClis(std::move(o)); });
    ASSERT_EQ(found.size(), 3u);
    const auto semver = common::Regex::trusted(R"(^\d+\.\d+\.\d+)");
    for (const auto& cli : found) {
        EXPECT_TRUE(semver.test(cli.version)) << cli.name << ": " << cli.version;
        EXPECT_FALSE(cli.signedIn) << cli.name;
    }
    EXPECT_EQ(found[0].name, "claude");
    EXPECT_EQ(found[1].name, "codex");
    EXPECT_EQ(found[2].name, "pi");
    EXPECT_THAT(found[0].models, Optional(ElementsAre("opus", "sonnet", "haiku")));

    // codex lists its bundled models without a network or a sign-in; it wants its home to exist.
    fs::create_directories(home / ".codex");
    // codex is probed directly here, with CODEX_HOME set to a folder that exists.
    common::EnvMap env{{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                       {"HOME", home.path().string()},
                       {"CODEX_HOME", (home / ".codex").string()}};
    const ResolvedCli codex{(bin / "codex").string(), {}};
    const auto models = runOnLoop<std::optional<std::vector<std::string>>>(
        [&] { return codexModels(codex, env, CODEX_MODELS_TIMEOUT); });
    ASSERT_TRUE(models);
    EXPECT_FALSE(models->empty());
    EXPECT_LE(models->size(), MAX_CLI_MODELS);
}

}  // namespace
}  // namespace velkarin::node_core

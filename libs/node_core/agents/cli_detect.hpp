#pragma once
// Finding the agent CLIs installed on this computer, before every hello: which of agy, claude,
// codex and pi are on the search path, their versions, whether the user is signed in to each, and
// the models they offer.
//
// Detection starts each CLI once to read its version (and codex once more for its models), all
// concurrently on the node's event loop; a probe that hangs is killed with its whole process tree
// after its time limit, so detection never holds up the hello for long.
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_catalog.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

//! Longest version text, in characters.
inline constexpr size_t CLI_VERSION_MAX_CHARS = 40;
//! Most models reported for one CLI.
inline constexpr size_t MAX_CLI_MODELS = 64;
//! Time a `--version` probe may take before its process tree is killed.
inline constexpr std::chrono::milliseconds CLI_VERSION_TIMEOUT{10000};
//! Time `codex debug models` may take before its process tree is killed.
inline constexpr std::chrono::milliseconds CODEX_MODELS_TIMEOUT{15000};
//! The model aliases claude always accepts (`CLAUDE_MODEL_ALIASES`).
inline constexpr std::array<std::string_view, 3> CLAUDE_MODEL_ALIASES{"opus", "sonnet", "haiku"};

//! One CLI found on this computer, as the hello reports it.
struct DetectedCli {
    std::string name;
    std::string version;  //!< at most CLI_VERSION_MAX_CHARS characters; "?" when unknown
    bool signedIn = false;
    //! Only for claude, and for a signed-in codex that listed at least one model.
    std::optional<std::vector<std::string>> models;
};

//! The record's wire form {name, version, signedIn, models?}.
[[nodiscard]] common::json::object toJson(const DetectedCli& cli);

//! `env` with the folders where CLIs are usually installed appended to its `PATH`, in this order:
//! "<home>/.local/bin", "/usr/local/bin", "/opt/homebrew/bin", "<home>/.npm-global/bin",
//! "<home>/.bun/bin" (empty parts dropped). On "win32" `env` is returned unchanged.
[[nodiscard]] common::EnvMap cliSearchEnv(const common::EnvMap& env, const std::filesystem::path& home,
                                          std::string_view platform);
//! The same for this process: its environment, its user's home and its platform.
[[nodiscard]] common::EnvMap cliSearchEnv();

//! A resolver that finds a CLI's program on the search path of `env` (`findOnPath`); "api" and
//! unknown names are never found.
[[nodiscard]] CliResolver searchResolver(common::EnvMap env, std::string platform);
//! Finds a CLI's program on the path of cliSearchEnv().
[[nodiscard]] std::optional<ResolvedCli> pathResolver(std::string_view cli);

struct SignedInContext {
    std::filesystem::path home;  //!< the user's home folder
    common::EnvMap env;          //!< where API keys and configuration folders are named
    std::string platform;        //!< "win32", "darwin" or "linux"
};

//! Whether credentials for `cli` exist on this computer. A credential file counts when it exists and
//! is not empty, or is a folder (pi's auth.json must be larger than 2 bytes, an empty JSON object
//! being what pi leaves after a sign-out); an environment variable counts when it is not empty.
//! The contents are never read: a file that is not valid JSON still counts.
//! - agy: "<home>/.gemini/antigravity-cli/antigravity-oauth-token" or
//!   "<home>/.gemini/jetski-standalone-oauth-token";
//! - claude: ANTHROPIC_API_KEY or CLAUDE_CODE_OAUTH_TOKEN; ".credentials.json" in CLAUDE_CONFIG_DIR
//!   (else "<home>/.claude"); on "darwin" also "<home>/.claude.json";
//! - codex: OPENAI_API_KEY; "auth.json" in CODEX_HOME (else "<home>/.codex");
//! - pi: ANTHROPIC_API_KEY, OPENAI_API_KEY, GEMINI_API_KEY or OPENROUTER_API_KEY; "auth.json" or
//!   "models.json" in PI_CODING_AGENT_DIR (else "<home>/.pi/agent").
[[nodiscard]] bool isSignedIn(std::string_view cli, const SignedInContext& context);

//! The version in the output of a `--version` probe: the first "<major>.<minor>[.<patch>][-+suffix]",
//! else the trimmed output, cut to CLI_VERSION_MAX_CHARS characters; "?" when that is empty.
[[nodiscard]] std::string parseCliVersion(std::string_view output);

//! Runs "<cli> --version" with standard input closed and both output streams collected together;
//! after `timeout` its process tree is killed and what it printed so far counts. "?" when the
//! program cannot start or printed nothing useful.
asio::awaitable<std::string> cliVersion(const ResolvedCli& cli, const common::EnvMap& env,
                                        std::chrono::milliseconds timeout = CLI_VERSION_TIMEOUT);

//! The models in the output of `codex debug models`: the output from the first `{"models"` on is
//! read as one JSON document; of its `models`, the entries with a text `slug` and `visibility`
//! "list", ordered by `priority` (missing counts as 99; equal priorities keep their order), give
//! their slugs, at most MAX_CLI_MODELS. Slugs that the hello cannot carry (it allows a lower-case
//! letter or digit followed by at most 79 of lower-case letters, digits, ".", "_", "-") are left
//! out. Nothing when the output holds no such document or no model is left.
[[nodiscard]] std::optional<std::vector<std::string>> parseCodexModels(std::string_view output);

//! Runs "codex debug models" (standard error ignored) and parses its output; after `timeout` the
//! process tree is killed and there are no models.
asio::awaitable<std::optional<std::vector<std::string>>> codexModels(
    const ResolvedCli& codex, const common::EnvMap& env,
    std::chrono::milliseconds timeout = CODEX_MODELS_TIMEOUT);

struct DetectOptions {
    CliResolver resolve;                //!< default: searchResolver(env, platform)
    std::filesystem::path home;         //!< default: the user's home folder
    std::optional<common::EnvMap> env;  //!< for probes and the signed-in test; default cliSearchEnv()
    std::string platform;               //!< default: this computer's
    std::chrono::milliseconds versionTimeout = CLI_VERSION_TIMEOUT;
    std::chrono::milliseconds modelsTimeout = CODEX_MODELS_TIMEOUT;
};

//! Detects agy, claude, codex and pi concurrently and returns the records of those found, in
//! `CLIS` order (`detectClis`). Never fails: a CLI that cannot be probed is still reported, with
//! version "?".
//! (No default argument: g++ 12 destroys a defaulted coroutine parameter twice.)
asio::awaitable<std::vector<DetectedCli>> detectClis(DetectOptions options);

}  // namespace velkarin::node_core

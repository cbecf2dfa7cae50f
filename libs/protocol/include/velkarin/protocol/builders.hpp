#pragma once
// Builders of the messages the node sends. Each keeps its message within the limits the panel
// checks: texts are cut at their limits (on a character boundary), lists are capped, and values
// that cannot be sent (a model name outside the allowed form) are left out. A built message
// always passes validateNodeMessage, given the documented preconditions on enumerations
// (platform, CLI names, statuses), which come from the node's own tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/protocol/schema.hpp"

namespace velkarin::protocol {

//! `text` cut to at most `maxChars` characters.
std::string cutText(std::string_view text, size_t maxChars);

struct HelloCli {
    std::string name;  //!< "agy", "claude", "codex", "api" or "pi"
    std::string version;
    bool signedIn = false;
    std::optional<std::vector<std::string>> models;  //!< absent: not announced
};

struct HelloInfo {
    std::string name;      //!< host name; an empty one is announced as "cihaz"
    std::string platform;  //!< "win32", "darwin" or "linux"
    std::string arch;
    std::string version;
    struct Runner {
        std::vector<HelloCli> clis;
        std::string workRoot;
    };
    struct Bots {
        bool chromium = false;
        int max = 2;  //!< clamped to 1..8
    };
    struct Terminal {
        bool allowed = false;
        bool pty = false;
    };
    std::optional<Runner> runner;  //!< with a runner the hello also says `verify` true
    std::optional<Bots> bots;
    std::optional<Terminal> terminal;
};

//! hello: at most 8 CLIs (in order), 64 models each, texts cut to their limits.
json::value makeHello(const HelloInfo& info);
json::value makePong();

//! result with `ok` true and `data`.
json::value makeResult(std::string_view id, json::value data);
//! result with `ok` false and `error` cut to 4000 characters.
json::value makeResultError(std::string_view id, std::string_view message);

//! Turn events.
json::value turnStdout(std::string_view text);
json::value turnStderr(std::string_view text);
json::value turnHeartbeat();
json::value turnExit(std::int64_t exitCode);
json::value turnError(std::string_view message);  //!< message cut to 4000
json::value turnSpecialists(json::array items);   //!< at most 200 items
//! run_event carrying `event` for the `run` request `id` (an error message is cut, specialists
//! capped).
json::value makeRunEvent(std::string_view id, json::value event);
//! The wire text of the run_event carrying a `stdout` (or `stderr`) event with `text`, written
//! straight from the text: the same as makeRunEvent(id, turnStdout(text)) stringified.
std::string runEventOutputText(std::string_view id, bool stderrStream, std::string_view text);

//! Bot events (without `t` and `runId`).
json::value botLog(std::string_view level, std::string_view text);  //!< text cut to 4000
json::value botError(std::string_view message);                     //!< message cut to 4000
json::value botResult(json::value output);
json::value botExit(std::string_view status, std::int64_t durationMs);
//! bot_event: the event's members beside `t` and `runId`; log texts and error messages are cut.
json::value makeBotEvent(std::string_view runId, json::value event);

//! cli_quota with at most 4 reports; each report's texts cut, windows capped at 12 and their
//! `usedPercent` clamped to 0..100.
json::value makeCliQuota(json::array reports);
//! api_keys with at most 50 key views, texts cut to their limits.
json::value makeApiKeys(json::array views);

//! term_out messages for `data`: one, or several when the data holds more than 1048576
//! characters (split on character boundaries, so nothing of the output is lost).
std::vector<json::value> makeTermOut(std::string_view id, std::string_view data);
json::value makeTermOpened(std::string_view id, std::string_view cwd, std::string_view shell, bool pty);
//! term_exit; `code` null when absent, `reason` cut to 500 and left out when absent.
json::value makeTermExit(std::string_view id, std::optional<std::int64_t> code,
                         std::optional<std::string_view> reason = std::nullopt);
json::value makeTermCaps(bool allowed, bool pty);

}  // namespace velkarin::protocol

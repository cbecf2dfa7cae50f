#pragma once
// runBot: one bot run on the node's event loop, from its run folder to its one `exit` event.
//
// The run writes the package into <workRoot>/.bots/<runId>/pkg (with a package.json that makes its
// files modules), starts the script runtime under its permission model on the bot runner file and,
// while that starts up, launches the bot's own browser through the injected launcher:
//   <execPath> --permission --allow-fs-read=<pkg> --allow-fs-read=<runner> --allow-fs-read=<site
//   matcher> --allow-fs-read=<library folder> --allow-fs-read=<tmp> --allow-fs-write=<tmp>
//   --experimental-strip-types --disable-warning=ExperimentalWarning --max-old-space-size=<n> <runner>
// (all paths resolved to real paths), in <run folder>/tmp, with PATH as its whole environment and as
// the leader of a new process group. The job goes only to its standard input, in two JSON texts:
// at once a first line with what the runner loads (the library, the site matcher, the package's
// addresses and the trusted prefixes), so that it loads them while the browser launches; once the
// browser is there the rest (the relay's address, the sites, the input, the credentials and the
// limits), then the end of the input. A runtime that cannot start fails the run before any browser
// launches.
//
// What the runner writes is forwarded by the node's rules: one JSON event per output line is
// validated; logs are masked, cut to 4000 characters and capped at 64 KiB per run; results and
// errors are masked; artifacts must hold exactly their declared size and stay within 25 MiB per
// run; a second result is dropped; an `exit` from the runner is ignored. Lines longer than one
// largest artifact plus 64 KiB stop the run. Memory stays bounded by that line limit.
//
// Whatever happens (package refused, launch failure, time limit, cancellation, a runner that
// leaves background processes), the run ends with the process tree gone, the browser closed, the
// run folder removed and exactly one `exit` event, which only the node produces; nothing follows it.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core {

namespace json = common::json;

inline constexpr size_t BOT_LOG_MAX_BYTES = 65536;
inline constexpr size_t BOT_RUN_ARTIFACTS_MAX_BYTES = 26214400;
inline constexpr size_t BOT_BLOCKED_LINES_MAX = 50;
//! Characters of one line of the runner's output: one largest artifact in base64 plus 64 KiB.
inline constexpr size_t BOT_RUNNER_LINE_MAX = 14046552;
inline constexpr int BOT_DEFAULT_OLD_SPACE_MB = 512;

//! A browser started for one run: the address the runner connects to and how to close it all
//! (browser, proxy, relay). `close` is called exactly once, also when the run was cancelled.
struct BotBrowser {
    std::string endpoint;
    std::function<asio::awaitable<void>()> close;
};

//! What the browser launcher gets for one run.
struct BotLaunchRequest {
    std::vector<std::string> sites;  //!< the manifest's normalised sites
    bool headless = true;
    std::string executablePath;  //!< the browser, as configured (may be empty: the launcher finds it)
    //! Called with a text describing each request the sandbox refused.
    std::function<void(const std::string&)> blocked;
    common::AbortSignal signal;  //!< the run's cancellation
};

using BotLaunchFunction = std::function<asio::awaitable<common::Result<BotBrowser>>(BotLaunchRequest)>;

struct RunBotOptions {
    std::string workRoot;         //!< required: runs live in <workRoot>/.bots/<runId>
    std::string execPath;         //!< the script runtime (Node.js)
    std::string runnerPath;       //!< the bot runner file
    std::string sitesModulePath;  //!< the site matcher file
    std::string playwrightDir;    //!< the automation library's folder (its module entry is index.mjs)
    std::string executablePath;   //!< the browser, handed to the launcher
    BotLaunchFunction launch;     //!< starts the bot's browser
    int maxOldSpaceMb = BOT_DEFAULT_OLD_SPACE_MB;
    //! Where PATH (or Path) comes from; this process's environment when empty.
    common::EnvMap env;
    //! Completes when the connection can take more output; awaited before more is read.
    std::function<asio::awaitable<void>()> writable;
    //! Writes the package and removes the run folder (which the bot may have filled) off the event
    //! loop; without a pool the loop does it.
    std::shared_ptr<common::WorkerPool> workers;
    //! Clean-up of the run folder: attempts after the first and the wait between them.
    int removeRetries = 5;
    std::chrono::milliseconds removeRetryDelay{200};
};

//! Receives one bot event (without `t` and `runId`).
using BotEmit = std::function<void(json::value event)>;

//! Runs the bot of `msg`, a `bot_run` message that validated (defaults applied). Completes after the
//! `exit` event, once the process tree has ended and the run folder is gone.
asio::awaitable<void> runBot(json::value msg, BotEmit emit, common::AbortSignal signal,
                             RunBotOptions options);

}  // namespace velkarin::node_core

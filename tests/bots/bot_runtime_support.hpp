#pragma once
// What the bot runtime tests share: the repository's runtime (Node.js 22, the automation library,
// the runner and launcher scripts, a stand-in site matcher), one headless Chromium browser server
// for the whole test program (a Chromium start costs seconds), and a loopback HTTP server that is
// both the test site and the browser's proxy.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bots/browser_server.hpp"
#include "http_fixture.hpp"
#include "test_support.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::testing {

struct RepoBotRuntime {
    std::filesystem::path node;
    std::filesystem::path runner;
    std::filesystem::path launcher;
    std::filesystem::path sitesModule;  //!< the stand-in matcher in tests/bots/fixtures
    std::filesystem::path playwrightDir;
};

//! Real paths (links followed) of the repository's runtime.
const RepoBotRuntime& repoBotRuntime();

//! The options for a browser server on this machine's Chromium behind `proxy`.
node_core::BrowserServerOptions browserServerOptions(const std::string& proxy);

//! The test site: "/form" (a form with the fields `user` and `pw` sent to "/echo"), "/echo" (shows
//! its query in #echo) and "/" (a page titled "Merhaba"). As the browser's proxy it also gets the
//! requests in absolute form ("GET http://host:port/path"), which it answers the same way.
HttpFixture& testSite();

//! The WebSocket address of the shared browser server (started on first use, behind testSite()).
const std::string& sharedBrowserEndpoint();

struct RunnerRun {
    int exitCode = -1;
    std::vector<common::json::object> events;  //!< the standard output lines that are JSON objects
    std::vector<std::string> otherLines;       //!< the rest of standard output
    std::string err;

    //! The `message`s of the error events.
    std::vector<std::string> errors() const;
    //! The `text`s of the log events of `level`.
    std::vector<std::string> logs(const std::string& level) const;
    //! The events of `type`.
    std::vector<common::json::object> ofType(const std::string& type) const;
};

struct RunnerJob {
    std::map<std::string, std::string> files{};  //!< the bot's package (path → text)
    std::vector<std::string> sites{};            //!< default: the test site's origin
    common::json::object input{};
    common::json::object secrets{};
    std::string endpoint{};  //!< default: the shared browser server
    std::string rawJob{};    //!< when set, written instead of the job built from the fields above
};

//! The runner's standard input for `job` as the node writes it: a first line with what the runner
//! loads at once (playwright, sitesModule, entry, pkgDir, trusted), then the rest.
std::string runnerInput(const common::json::object& job);
//! The whole job of such an input; null when it is not two JSON objects on that pattern.
common::json::value parseRunnerInput(const std::string& input);

//! Runs the bot runner as the node does: Node.js with the permission flags and allow-lists of
//! resolved paths, PATH as the only environment, the run's tmp folder as working folder, the job
//! on standard input.
RunnerRun runRunner(const RunnerJob& job);

}  // namespace velkarin::testing

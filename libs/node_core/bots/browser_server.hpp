#pragma once
// The bots' Chromium as an automation browser server, started through the launcher script
// (launch_browser.mjs) under the bot runtime's Node.js.
//
// The launcher is its own process group with PATH as its only environment (and the display's
// variables for a browser with a window). It gets its options as
// one JSON line on standard input and keeps the browser only as long as that input stays open; it
// answers with the server's WebSocket address (loopback, free port). close() ends standard input
// and stops the launcher's group (SIGTERM, then SIGKILL after a grace): on SIGTERM the launcher
// closes the browser, whose processes form a group of their own.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/process.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

struct BrowserServerOptions {
    std::filesystem::path nodeExecutable;   //!< the bot runtime's Node.js
    std::filesystem::path launcherFile;     //!< launch_browser.mjs
    std::filesystem::path playwrightEntry;  //!< the automation library's module entry
    std::string executablePath;             //!< the Chromium to start
    bool headless = true;
    std::string proxyServer;  //!< "http://127.0.0.1:<port>": every request of the browser goes through it
    std::vector<std::string> extensionArgs;  //!< filtered with botExtensionArgs before use
    //! How long the launcher may take to report its address. The browser's own launch limit is 30 s;
    //! the rest is the runtime's and the library's start.
    std::chrono::milliseconds startLimit{45000};
};

//! The extension arguments a bot browser accepts: those beginning with
//! "--disable-extensions-except=" or "--load-extension=", in order; all others are dropped.
std::vector<std::string> botExtensionArgs(const std::vector<std::string>& args);

//! The launcher's environment, taken from `current`: PATH only, plus the display variables
//! (DISPLAY, WAYLAND_DISPLAY, XAUTHORITY) when the browser shows a window.
common::EnvMap browserServerEnvironment(bool headless, const common::EnvMap& current);

//! The launcher's options line (JSON, no line break).
std::string browserServerOptionsLine(const BrowserServerOptions& options);

class BrowserServer {
  public:
    BrowserServer(std::string endpoint, common::Child launcher);
    BrowserServer(BrowserServer&& other) noexcept;
    //! Closes this server first, then takes over `other`'s.
    BrowserServer& operator=(BrowserServer&& other) noexcept;
    ~BrowserServer();

    //! The server's WebSocket address ("ws://127.0.0.1:<port>/<path>").
    const std::string& endpoint() const { return endpoint_; }
    //! The launcher's process id (the leader of its group).
    pid_t launcherPid() const;
    //! Stops launcher and browser; later calls do nothing. Needs the event loop to run afterwards
    //! for the grace and the reaping.
    void close();

  private:
    std::string endpoint_;
    std::optional<common::Child> launcher_;
};

//! Starts the launcher and waits for its address. Failures: the launcher cannot start, reports an
//! error ("tarayıcı sunucusu başlatılamadı: <reason>"), ends without an address, or is not done
//! within `startLimit`; in every case nothing is left running.
asio::awaitable<common::Result<BrowserServer>> startBrowserServer(const BrowserServerOptions& options);

}  // namespace velkarin::node_core

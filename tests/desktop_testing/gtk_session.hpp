#pragma once
// What the tests of the real GTK program need around it (beside x11_support.hpp's Xvfb): a private D-Bus
// session bus, the desktop's environment in a temporary home, a folder for screenshots a person can
// look at, and a small client of WebKitWebDriver (the W3C WebDriver protocol over loopback HTTP).
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "background_process.hpp"
#include "test_support.hpp"
#include "velkarin/common/json.hpp"
#include "x11_support.hpp"

namespace velkarin::desktop::testing {

using Env = std::map<std::string, std::optional<std::string>>;

//! A private session bus that starts no services on demand (so no keyring daemon appears: the
//! token store then keeps the token in its fallback file).
struct SessionBus {
    SessionBus();
    velkarin::testing::TempDir dir;
    std::unique_ptr<velkarin::testing::BackgroundProcess> daemon;
    std::string address;
};

//! The desktop's environment: display, home and settings under `home`, the bus (or none).
Env desktop_env(const std::filesystem::path& home, const std::string& display,
                const std::optional<std::string>& bus_address);

//! Where screenshots go: $VELKARIN_TEST_ARTIFACTS, else "artifacts/desktop" beside the build's
//! bin folder. Created on first use.
std::filesystem::path artifact_dir();

//! Calls `gdbus` on the session bus at `address`; its standard output, or nothing on failure.
std::optional<std::string> gdbus(const std::string& address, const std::vector<std::string>& args);

//! Clicks the tray menu entry `id` of the desktop process `pid` through the menu it exports on the
//! bus (com.canonical.dbusmenu), as a tray host does when the user picks the entry.
bool click_tray_entry(const std::string& bus_address, pid_t pid, const std::string& id);

//! A W3C WebDriver session against WebKitWebDriver, which starts the desktop itself.
class WebDriver {
  public:
    //! Starts WebKitWebDriver with `env` and opens a session that runs `binary --automation`.
    WebDriver(const std::string& binary, const Env& env);
    ~WebDriver();

    //! The driver's output, which carries the desktop's log lines.
    std::string log() const { return driver_->err() + driver_->out(); }
    //! The desktop's process id (the driver's child), or 0.
    pid_t desktop_pid() const;

    std::string url();
    std::string title();
    void navigate(const std::string& url);
    //! Runs `script` (a function body) in the page and returns its value; an async script calls
    //! its last argument with the value.
    common::json::value execute(const std::string& script, bool async = false);
    //! The element id for a CSS selector, or empty.
    std::string find(const std::string& css);
    void click(const std::string& element);
    void clear(const std::string& element);
    void type(const std::string& element, const std::string& text);
    std::string text(const std::string& element);
    std::string value(const std::string& element);
    //! Saves a PNG of the page under artifact_dir() as `name`.
    void screenshot(const std::string& name);
    //! Waits until `predicate()` holds (BackgroundProcess::waitUntil).
    bool wait(const std::function<bool()>& predicate,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

  private:
    common::json::value call(const std::string& method, const std::string& path,
                             const std::optional<common::json::value>& body = std::nullopt);

    std::unique_ptr<velkarin::testing::BackgroundProcess> driver_;
    std::string base_;
    std::string session_;
};

}  // namespace velkarin::desktop::testing

#pragma once
// The real window shell on Linux: GTK 3 windows with a WebKitGTK 4.1 webview, and the asset
// origin "velkarin://localhost" that serves the embedded pages. GTK is touched only on the thread
// that created the shell (the UI thread); calls from other threads are handed over to it and wait
// for their result.
//
// The shell reports what its windows do as log lines on standard error ("window shown", "window
// hidden", "page loaded" and "page title" with the address, "page load failed", "page process
// ended", "navigation refused").
//
// Pages reach the native side through the script message handler "velkarin" with replies: the
// injected global object `window.velkarin.invoke(command, args)` posts {command, args}; the shell
// hands the call on with the window's label and the origin of the page the view has committed to.
#include <memory>
#include <string>

#include "shell/window_shell.hpp"

namespace velkarin::desktop {

struct GtkShellOptions {
    //! The main view may be driven by a WebDriver (WebKitWebDriver starts the program with
    //! "--automation" and its inspector address in WEBKIT_INSPECTOR_SERVER). For tests only.
    bool automation = false;
};

class GtkShell final : public WindowShell {
  public:
    //! Opens the display and creates the main window (visible, centred) with the invoke channel
    //! installed; the error says why the display or the toolkit could not be started.
    static common::Result<std::shared_ptr<GtkShell>> create(int* argc, char*** argv, GtkShellOptions options);
    ~GtkShell() override;

    bool window_exists(std::string_view label) override;
    [[nodiscard]] common::Status navigate(std::string_view label, const std::string& url) override;
    std::optional<std::string> current_url(std::string_view label) override;
    std::optional<bool> is_visible(std::string_view label) override;
    void show(std::string_view label) override;
    void hide(std::string_view label) override;
    void focus(std::string_view label) override;
    void on_close_requested(std::string_view label, std::function<bool()> handler) override;
    void exit(int code) override;
    void on_page_call(std::function<void(PageCall, Respond)> receiver) override;
    void post(std::function<void()> work) override;

    //! Runs the event loop until exit(); returns the code given to it.
    int run_loop();

    struct Impl;

  private:
    GtkShell();
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkarin::desktop

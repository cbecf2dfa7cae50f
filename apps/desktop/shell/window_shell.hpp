#pragma once
// The seam between the shell's logic and the window toolkit: the few things the logic asks of
// windows. The GTK implementation runs the real windows; tests use FakeShell.
//
// Every call may come from any thread; implementations run the window work on their UI thread.
// Windows are named by label ("main").
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_call.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

class WindowShell {
  public:
    virtual ~WindowShell() = default;

    virtual bool window_exists(std::string_view label) = 0;
    //! Loads `url` in the window; the error says why it could not.
    [[nodiscard]] virtual common::Status navigate(std::string_view label, const std::string& url) = 0;
    //! The address the window shows, or nothing when there is no window or it cannot tell.
    virtual std::optional<std::string> current_url(std::string_view label) = 0;
    //! Whether the window is shown; nothing when there is no window or it cannot tell.
    virtual std::optional<bool> is_visible(std::string_view label) = 0;
    virtual void show(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    virtual void focus(std::string_view label) = 0;
    //! Called on the UI thread when the user asks to close the window; returning true keeps the
    //! window (the close is cancelled).
    virtual void on_close_requested(std::string_view label, std::function<bool()> handler) = 0;
    //! Ends the event loop; the program then exits with `code`.
    virtual void exit(int code) = 0;
    //! Installs the receiver of the pages' calls; it runs on the UI thread and answers through
    //! `respond`, at once or later from any thread. Without a receiver every call is refused.
    virtual void on_page_call(std::function<void(PageCall, Respond)> receiver) = 0;
    //! Runs `work` on the UI thread, later.
    virtual void post(std::function<void()> work) = 0;
};

}  // namespace velkarin::desktop

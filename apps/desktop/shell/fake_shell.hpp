#pragma once
// A WindowShell without windows, for tests of the shell's logic: it records what was asked of it
// and lets a test play the user (closing a window). Posted work runs when the test drains it.
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "shell/window_shell.hpp"

namespace velkarin::desktop {

class FakeShell final : public WindowShell {
  public:
    struct Window {
        bool visible = true;
        bool focused = false;
        std::optional<std::string> url;  //!< nothing: the address cannot be read
        std::vector<std::string> navigations;
        std::function<bool()> close_handler;
    };

    //! Starts with the windows named in `labels`, visible and without an address.
    explicit FakeShell(std::vector<std::string> labels = {"main"});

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

    //! A page calls: hands the call to the receiver and waits (up to 30 s) for its reply; a call
    //! without a receiver, or never answered, comes back rejected.
    CommandReply page_call(Caller caller, std::string command, std::string args = "{}");

    //! The user clicks the window's close button: the window goes away unless the handler keeps it.
    void request_close(std::string_view label);
    //! Sets what the window reports as its address (nothing: unreadable), without a navigation.
    void set_url(std::string_view label, std::optional<std::string> url);
    //! A copy of the window's record; throws when there is no such window.
    Window window(std::string_view label);
    //! Runs the posted work; returns how many ran.
    size_t drain();
    std::optional<int> exit_code();

  private:
    std::mutex mutex_;
    std::map<std::string, Window, std::less<>> windows_;
    std::deque<std::function<void()>> posted_;
    std::optional<int> exit_code_;
    std::function<void(PageCall, Respond)> receiver_;
};

}  // namespace velkarin::desktop

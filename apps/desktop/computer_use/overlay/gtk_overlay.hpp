#pragma once
// The cursor overlay as a GTK window with a WebKitGTK view on the embedded page
// /cursor-overlay.html: undecorated, transparent (RGBA visual, transparent view), kept above other
// windows, never focused, click-through (an empty input shape), 260 × 52, out of the taskbar.
// One window for the life of the process.
//
// All GTK work runs on the UI thread through the window shell's post(); only creation waits for
// it. The overlay's page gets the shell's event interface (shell-events.js) and no command channel.
#include <atomic>
#include <memory>
#include <thread>

#include "computer_use/cursor_overlay.hpp"
#include "shell/window_shell.hpp"

namespace velkarin::desktop {

class GtkOverlay final : public OverlayWindow, public std::enable_shared_from_this<GtkOverlay> {
  public:
    //! Made on the UI thread; `shell` posts work to it and outlives the overlay.
    explicit GtkOverlay(WindowShell& shell);
    ~GtkOverlay() override;

    [[nodiscard]] common::Status ensure_created() override;
    bool exists() override;
    void ignore_mouse() override;
    void move_to(OverlayPosition position) override;
    void show() override;
    void hide() override;
    void send_update(const common::json::value& payload) override;

    struct Widgets;

  private:
    //! Runs `work` on the UI thread: at once when called there, else posted.
    void on_ui(std::function<void(Widgets&)> work);

    WindowShell& shell_;
    const std::thread::id ui_thread_;
    std::unique_ptr<Widgets> widgets_;  //!< touched on the UI thread only
    std::atomic<bool> created_{false};
};

}  // namespace velkarin::desktop

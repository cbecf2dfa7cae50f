#pragma once
// A private Xvfb server, the recording test window (tests/computer_use/tools/recording_window.cpp)
// and a look at the server's windows, for the tests that drive and read a real X11 screen.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "background_process.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop::testing {

class Xvfb {
  public:
    //! Starts Xvfb on a free display with one screen of `size` ("1600x1000x24").
    explicit Xvfb(const std::string& size = "1600x1000x24");
    const std::string& display() const { return display_; }
    //! This process's environment with DISPLAY set to the server (and no Wayland).
    common::EnvMap env() const;

  private:
    std::unique_ptr<velkarin::testing::BackgroundProcess> server_;
    std::string display_;
};

//! A top-level window as the X server has it: its place on the screen, its size, whether it shows.
struct ShownWindow {
    int x, y, width, height;
    bool viewable;
};

//! The top-level windows of process `pid` on `x` whose _NET_WM_NAME is `title`.
std::vector<ShownWindow> windows_titled(const Xvfb& x, pid_t pid, const std::string& title);

class RecordingWindow {
  public:
    RecordingWindow(const Xvfb& x, const std::string& title, int x_pos, int y_pos, int width, int height,
                    const std::string& colour);
    //! The JSON lines printed so far, without the ready line.
    std::vector<common::json::object> events() const;
    //! Waits until at least `count` events came; false after `limit`.
    bool wait_events(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    //! The typed characters joined.
    std::string typed() const;

  private:
    std::unique_ptr<velkarin::testing::BackgroundProcess> process_;
};

}  // namespace velkarin::desktop::testing

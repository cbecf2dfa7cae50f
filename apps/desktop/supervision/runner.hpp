#pragma once
// Supervision of the node process: starting it with fresh settings, watching it, restarting it
// with a back-off when it ends, stopping it for a pause, a settings change or quitting.
//
// Each launch gets one watcher thread. The watcher polls the process every `timing.poll`; when the
// process has ended and agents are not paused, it sets the exit text as status, waits the back-off
// and starts the node again. Every start and stop changes `generation`, which retires the watcher
// of the previous process at once. A killed process is reaped on the asynchronous runtime, so no
// zombie is left behind.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace velkarin::desktop {

//! Starts the node unless one is recorded or the device is not paired (panel address, token and
//! device id all needed). Outcome in `status`: "online", or the text of what was missing.
void start_runner(const std::shared_ptr<AppState>& state);

//! Retires the watcher, takes the recorded process and sends it SIGKILL. `status` is unchanged.
void stop_runner(AppState& state);

//! Starts the watcher thread of the process started in generation `mine`.
void watch_runner(std::shared_ptr<AppState> state, uint64_t mine);

//! Flips the pause: pausing stops the node and hides the cursor overlay, resuming starts the node.
//! Returns the new value.
bool toggle_pause(const std::shared_ptr<AppState>& state);

//! Saves the terminal permission and, when paired and not paused, restarts the node with it.
void toggle_terminal(bool allowed, const std::shared_ptr<AppState>& state);

struct SidecarStatusResponse {
    bool running = false;
    std::optional<int> pid;
    uint64_t restarts = 0;
    bool paused = false;
    bool allow_terminal = false;
    bool token_secured = false;
    std::string status;
};

//! The node's state. A process found ended stays recorded: its watcher restarts it.
SidecarStatusResponse sidecar_status(AppState& state);

//! {"running","pid","restarts","paused","allowTerminal","tokenSecured","status"} in that order.
std::string sidecar_status_json(const SidecarStatusResponse& response);

}  // namespace velkarin::desktop

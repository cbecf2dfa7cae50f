/*
 * Supervises the node through the shared AppState: its child slot, config, pause flag, status,
 * restart count and generation. start_runner takes the child lock and then the config lock before
 * launch writes the node settings, spawns the process, records it and starts a watcher tied to the
 * new generation. The watcher empties the slot when the process has ended, sets the status and
 * waits the back-off, then calls start_runner again while holding the pause lock. stop_runner and
 * toggle_pause change the generation or the pause flag, so a pending restart is dropped.
 */
#include "supervision/runner.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "settings/settings_file.hpp"
#include "supervision/node_launch.hpp"
#include "supervision/texts.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {

namespace {

// The node process is only waited for here, after it has been taken out of AppState.
asio::awaitable<void> reap(common::Child child) {
    (void)co_await child.wait();
}

void kill_and_reap(AppState& state, common::Child child) {
    child.signal(SIGKILL);
    // The coroutine takes ownership of the child, so the caller does not block while the killed
    // process is reaped.
    asio::co_spawn(state.runtime, reap(std::move(child)), asio::detached);
}

// Spawns the node; called with the child and config locks held.
void launch(const std::shared_ptr<AppState>& state, std::optional<common::Child>& slot,
            const AppConfig& config) {
    std::error_code ec;
    // Passing ec keeps exists from throwing, and an error there counts as the program being
    // missing.
    if (!state->runner_path || !std::filesystem::exists(*state->runner_path, ec)) {
        state->status.set(std::string(texts::kProgramMissing));
        return;
    }
    // The settings file is rewritten before every launch, so each node starts with the config as
    // it is now.
    if (!write_node_config(state->node_config_path, config)) {
        state->status.set(std::string(texts::kNodeConfigUnwritable));
        return;
    }
    auto command = node_command(*state->runner_path, state->node_config_path, state->bridge_url,
                                state->bridge_token, common::currentEnvironment());
    const int log = open_node_log(state->node_config_path);
    common::SpawnOptions options;
    options.env = std::move(command.env);
    options.stdinMode = common::Stdio::Null;
    // When the log cannot be opened (-1), the node writes to the shell's own stdout and stderr
    // instead.
    options.stdoutMode = options.stderrMode = log >= 0 ? common::Stdio::Descriptor : common::Stdio::Inherit;
    options.stdoutFd = options.stderrFd = log;
    options.newProcessGroup = false;
    auto child = common::spawnCommand(state->runtime, command.program, command.args, options);
    // The shell's copy of the log descriptor is closed whether or not the spawn worked.
    if (log >= 0) ::close(log);
    if (!child) {
        // The node is a program of our own: one that cannot be run is as good as missing.
        state->status.set(std::string(texts::kProgramMissing));
        return;
    }
    // The slot is filled before the watcher exists, so its first poll finds the process.
    slot = std::move(*child);
    state->status.set(std::string(texts::kOnline));
    // bump_generation's result is the generation the new watcher belongs to. Any older watcher
    // finds it changed and ends.
    watch_runner(state, state->bump_generation());
}

void watch(std::shared_ptr<AppState> state, uint64_t mine) {
    // Counts polls where the process is still alive. The count passes stable_polls only once, so
    // restarts is reset to 0 once per process and the back-off starts again from base.
    unsigned stable = 0;
    for (;;) {
        if (!state->sleep_in_generation(mine, state->timing.poll)) return;
        std::optional<common::ExitStatus> exit;
        {
            auto child = state->child.lock();
            // An empty slot means stop_runner took the process, so this watcher has nothing left
            // to watch.
            if (!*child) return;
            if (!(*child)->ended()) {
                if (++stable == state->timing.stable_polls) state->restarts = 0;
                continue;
            }
            exit = (*child)->exitStatus();
            // The slot is emptied because start_runner refuses to launch while a process is
            // recorded.
            child->reset();
        }
        if (state->paused.get()) return;
        // The count before the increment sets the wait: the first restart uses old 0, which gives
        // the base wait.
        const uint64_t old = state->restarts.fetch_add(1);
        // Exit code 3 shows the pairing-refused text. Any other end shows the exit text between
        // the two fixed parts.
        state->status.set(exit && exit->code == 3 ? std::string(texts::kPairingRefused)
                                                  : std::string(texts::kNodeExitedBefore) +
                                                        exit_text(exit.value_or(common::ExitStatus{})) +
                                                        std::string(texts::kNodeExitedAfter));
        const auto wait = restart_backoff(old, state->timing.backoff_base, state->timing.backoff_cap);
        if (!state->sleep_in_generation(mine, wait)) return;
        // The pause lock is held across the start, so a pause that comes in now either happens
        // before (and this watcher ends) or after (and stops the new node).
        auto paused = state->paused.lock();
        // A stop or another start during the back-off changes the generation, and the restart is
        // dropped.
        if (*paused || state->generation.load() != mine) return;
        start_runner(state);
        return;
    }
}

}  // namespace

void start_runner(const std::shared_ptr<AppState>& state) {
    auto child = state->child.lock();
    // A recorded process is left alone even if it has ended, because its watcher owns the restart.
    if (*child) return;
    auto config = state->config.lock();
    // Without full pairing it returns without launching and leaves status as it was.
    if (!config->panel_url || !config->token || !config->device_id) return;
    launch(state, *child, *config);
}

void stop_runner(AppState& state) {
    // The generation changes before the process is taken, so its watcher ends instead of
    // restarting it.
    state.bump_generation();
    std::optional<common::Child> taken;
    {
        auto child = state.child.lock();
        // The process is swapped out under the lock, and the kill and reap happen after the lock
        // is released.
        taken.swap(*child);
    }
    if (taken) kill_and_reap(state, std::move(*taken));
}

void watch_runner(std::shared_ptr<AppState> state, uint64_t mine) {
    try {
        std::thread(watch, std::move(state), mine).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

bool toggle_pause(const std::shared_ptr<AppState>& state) {
    // The pause lock stays held through the stop or start, which matches the order a watcher uses
    // before it restarts.
    auto paused = state->paused.lock();
    *paused = !*paused;
    if (*paused) {
        stop_runner(*state);
        if (state->computer_use) hide_cursor_overlay(*state->computer_use->overlay);
    } else
        start_runner(state);
    return *paused;
}

void toggle_terminal(bool allowed, const std::shared_ptr<AppState>& state) {
    bool paired;
    {
        auto config = state->config.lock();
        config->allow_terminal = allowed;
        (void)save_config(state->settings_path, *config, *state->vault);
        paired = config->token && config->panel_url;
    }
    if (!paired) return;
    auto paused = state->paused.lock();
    if (*paused) return;
    stop_runner(*state);
    // The restart rewrites the node settings, so the new permission reaches the node. start_runner
    // also requires device_id and does nothing without it.
    start_runner(state);
}

SidecarStatusResponse sidecar_status(AppState& state) {
    SidecarStatusResponse r;
    {
        auto child = state.child.lock();
        // A process that is recorded but has ended reports running false and no pid.
        if (*child && !(*child)->ended()) {
            r.running = true;
            r.pid = (*child)->pid();
        }
    }
    r.restarts = state.restarts.load();
    {
        auto config = state.config.lock();
        r.allow_terminal = config->allow_terminal.value_or(false);
        // This is true when either the keyring flag is set or a token is held in the config.
        r.token_secured = config->token_in_keyring.value_or(false) || config->token.has_value();
    }
    r.paused = state.paused.get();
    r.status = state.status.get();
    return r;
}

std::string sidecar_status_json(const SidecarStatusResponse& r) {
    common::json::object obj;
    obj["running"] = r.running;
    obj["pid"] = r.pid ? common::json::value(*r.pid) : common::json::value(nullptr);
    obj["restarts"] = r.restarts;
    obj["paused"] = r.paused;
    obj["allowTerminal"] = r.allow_terminal;
    obj["tokenSecured"] = r.token_secured;
    obj["status"] = r.status;
    return common::stringifyJson(obj);
}

}  // namespace velkarin::desktop

#include "app/app_state.hpp"

namespace velkarin::desktop {

AppState::AppState(AppStateInit init)
    : settings_path(std::move(init.settings_path)),
      node_config_path(std::move(init.node_config_path)),
      runner_path(std::move(init.runner_path)),
      bridge_url(std::move(init.bridge_url)),
      bridge_token(std::move(init.bridge_token)),
      vault(std::move(init.vault)),
      runtime(std::move(init.runtime)),
      timing(init.timing),
      computer_use(std::move(init.computer_use)),
      config(std::move(init.config)) {}

uint64_t AppState::bump_generation() {
    uint64_t now;
    {
        // Changing the counter under the wake lock means a watcher between its check and its
        // wait cannot miss the notification.
        std::lock_guard<std::mutex> hold(wake_mutex_);
        now = ++generation;
    }
    wake_.notify_all();
    return now;
}

bool AppState::sleep_in_generation(uint64_t mine, std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> hold(wake_mutex_);
    return !wake_.wait_for(hold, duration, [&] { return generation.load() != mine; });
}

}  // namespace velkarin::desktop

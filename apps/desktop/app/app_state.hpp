#pragma once
// AppState: the one object through which the UI thread, the asynchronous runtime's workers and
// the node watcher threads reach the settings, the node process and the bridge credentials.
//
// Lock order, whenever more than one is held: paused, child, config, status (released in reverse).
// Locks are held only for short work, except that start_runner holds child and config while it
// writes the node settings file and spawns the node. `generation` and `restarts` are read and
// changed without a lock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/locked.hpp"
#include "computer_use/computer_use.hpp"
#include "settings/app_config.hpp"
#include "settings/token_vault.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/process.hpp"

namespace velkarin::desktop {

//! The node watcher's clock. Tests shorten it; the program uses the defaults.
struct SupervisionTiming {
    std::chrono::milliseconds poll{2000};          //!< between two looks at the node process
    std::chrono::milliseconds backoff_base{5000};  //!< wait before the first restart
    std::chrono::milliseconds backoff_cap{60000};  //!< longest wait before a restart
    unsigned stable_polls = 30;  //!< polls of uninterrupted running after which restarts resets
};

//! Everything AppState is built from; fixed for the life of the process.
struct AppStateInit {
    std::filesystem::path settings_path;
    std::filesystem::path node_config_path;
    std::optional<std::filesystem::path> runner_path;
    std::optional<std::string> bridge_url;
    std::optional<std::string> bridge_token;
    AppConfig config;
    std::shared_ptr<const TokenVault> vault;
    asio::any_io_executor runtime;  //!< the asynchronous runtime (node processes are reaped on it)
    SupervisionTiming timing{};
    std::shared_ptr<ComputerUse> computer_use{};  //!< the bridge's tools and the cursor overlay
};

struct AppState {
    explicit AppState(AppStateInit init);

    const std::filesystem::path settings_path;               //!< "ayarlar.json" in the settings directory
    const std::filesystem::path node_config_path;            //!< "dugum.json" in the settings directory
    const std::optional<std::filesystem::path> runner_path;  //!< the node program
    const std::optional<std::string> bridge_url;             //!< absent when the bridge did not start
    const std::optional<std::string> bridge_token;           //!< absent when the bridge did not start
    const std::shared_ptr<const TokenVault> vault;
    const asio::any_io_executor runtime;
    const SupervisionTiming timing;
    const std::shared_ptr<ComputerUse> computer_use;  //!< nothing in builds and tests without one

    Locked<bool> paused;                                 //!< agents paused by the user
    Locked<std::optional<common::Child>> child;          //!< the running node process
    Locked<AppConfig> config;                            //!< the desktop settings
    Locked<std::string> status{std::string("offline")};  //!< node state or last error text
    std::atomic<uint64_t> generation{0};                 //!< changes on every start and stop of the node
    std::atomic<uint64_t> restarts{0};  //!< automatic restarts since the node last ran stably

    //! Adds 1 to `generation` and wakes every watcher that sleeps, so that stale ones end now.
    uint64_t bump_generation();
    //! Sleeps `duration` unless `generation` moves away from `mine` first; false when it did.
    bool sleep_in_generation(uint64_t mine, std::chrono::milliseconds duration);

  private:
    std::mutex wake_mutex_;
    std::condition_variable wake_;
};

}  // namespace velkarin::desktop

#pragma once
// Helpers of the desktop tests: an in-memory token vault, AppState in a temporary settings folder
// with a thread pool as its asynchronous runtime, stand-in node programs, and waiting.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_state.hpp"
#include "settings/token_vault.hpp"
#include "test_support.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::desktop::testing {

//! A vault in memory that can be told to refuse stores.
class MemoryVault final : public TokenVault {
  public:
    std::optional<std::string> read_token(const std::filesystem::path& dir) const override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++reads;
        auto it = tokens.find(dir.string());
        if (it == tokens.end()) return std::nullopt;
        return it->second;
    }
    common::Status store_token(const std::filesystem::path& dir, std::string_view token) const override {
        std::lock_guard<std::mutex> hold(mutex_);
        ++stores;
        if (refuse) return common::fail("refused");
        tokens[dir.string()] = std::string(token);
        return common::Ok{};
    }

    mutable std::map<std::string, std::string> tokens;
    mutable int reads = 0;
    mutable int stores = 0;
    bool refuse = false;

  private:
    mutable std::mutex mutex_;
};

//! Waits until `predicate()` holds, polling every 20 ms; false when `limit` passed first.
inline bool wait_until(const std::function<bool()>& predicate,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

//! A paired AppState in a temporary settings folder, on its own thread pool.
struct StateFixture {
    StateFixture();
    ~StateFixture();

    //! Builds `state` (again) with these pieces.
    void build(std::optional<std::filesystem::path> runner, AppConfig config,
               SupervisionTiming timing = fast_timing(), std::optional<std::string> bridge_url = std::nullopt,
               std::optional<std::string> bridge_token = std::nullopt);
    //! Writes an executable stand-in node program running the shell script `body`; returns its path.
    std::filesystem::path stand_in_node(const std::string& body);
    //! A stand-in node body that writes its environment to `file` (all at once) and stays up.
    static std::string env_dumping_node(const std::filesystem::path& file);
    //! Settings of a paired device.
    static AppConfig paired();
    //! The watcher's clock shortened 25 times (poll 80 ms; waits 200, 400, 800, 1600, 2400 ms).
    static SupervisionTiming fast_timing();

    std::string status() { return state->status.get(); }
    std::filesystem::path settings_dir() const { return dir.path() / "cfg"; }

    velkarin::testing::TempDir dir;
    asio::thread_pool pool{2};
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    std::shared_ptr<AppState> state;
};

}  // namespace velkarin::desktop::testing

/*
 * Builds and tears down the AppState that the desktop tests drive: build() points it at settings
 * files under the temporary cfg folder, the shared in-memory vault and the fixture's two-thread
 * pool. The other helpers write shell scripts that stand in for the node program. The destructor
 * undoes this in order: the state is released before the pool is joined, and the temporary folder,
 * declared first, is destroyed last, after everything that could still write into it.
 */
#include "desktop_support.hpp"

#include "supervision/runner.hpp"

namespace velkarin::desktop::testing {

StateFixture::StateFixture() = default;

StateFixture::~StateFixture() {
    if (state) {
        state->paused.set(true);
        stop_runner(*state);
        // Watchers end at once on the stop; the last of them may still hold the state.
        wait_until([this] { return state.use_count() == 1; });
        state.reset();
    }
    pool.join();
}

void StateFixture::build(std::optional<std::filesystem::path> runner, AppConfig config,
                         SupervisionTiming timing, std::optional<std::string> bridge_url,
                         std::optional<std::string> bridge_token) {
    state = std::make_shared<AppState>(AppStateInit{.settings_path = settings_dir() / "ayarlar.json",
                                                    .node_config_path = settings_dir() / "dugum.json",
                                                    .runner_path = std::move(runner),
                                                    .bridge_url = std::move(bridge_url),
                                                    .bridge_token = std::move(bridge_token),
                                                    .config = std::move(config),
                                                    .vault = vault,
                                                    .runtime = pool.get_executor(),
                                                    .timing = timing});
}

std::filesystem::path StateFixture::stand_in_node(const std::string& body) {
    return dir.write("bin/velkarin-node", "#!/bin/sh\n" + body + "\n", 0755);
}

std::string StateFixture::env_dumping_node(const std::filesystem::path& file) {
    // The environment goes to a .tmp file first and is renamed into place, so a test polling
    // `file` never reads it half written; exec keeps the same process alive afterwards.
    return "env > " + file.string() + ".tmp; mv " + file.string() + ".tmp " + file.string() +
           "; exec sleep 60";
}

AppConfig StateFixture::paired() {
    AppConfig c;
    c.panel_url = "http://127.0.0.1:9";
    c.device_id = "dev_1";
    c.token = "tok-1";
    return c;
}

SupervisionTiming StateFixture::fast_timing() {
    using std::chrono::milliseconds;
    return {milliseconds(80), milliseconds(200), milliseconds(2400), 30};
}

}  // namespace velkarin::desktop::testing

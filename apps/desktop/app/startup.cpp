#include "app/startup.hpp"

#include "app/app_info.hpp"
#include "app/dirs.hpp"
#include "app/urls.hpp"
#include "settings/settings_file.hpp"
#include "supervision/runner.hpp"

namespace velkarin::desktop {

common::Result<std::shared_ptr<AppState>> setup(WindowShell& shell, StartupInputs in) {
    const auto settings_path = in.settings_dir / "ayarlar.json";
    AppConfig config = load_config(settings_path, *in.vault);

    std::optional<std::filesystem::path> runner;
    if (in.resource_dir) runner = runner_in(*in.resource_dir);

    std::optional<std::string> bridge_url, bridge_token;
    if (auto bridge = in.hooks.start_bridge()) {
        bridge_url = bridge->url;
        bridge_token = bridge->token;
    }

    const bool paired = config.panel_url && config.token;
    const std::optional<std::string> panel = config.panel_url;
    auto state = std::make_shared<AppState>(AppStateInit{.settings_path = settings_path,
                                                         .node_config_path = in.settings_dir / "dugum.json",
                                                         .runner_path = std::move(runner),
                                                         .bridge_url = std::move(bridge_url),
                                                         .bridge_token = std::move(bridge_token),
                                                         .config = std::move(config),
                                                         .vault = std::move(in.vault),
                                                         .runtime = std::move(in.runtime),
                                                         .timing = in.timing,
                                                         .computer_use = std::move(in.computer_use)});

    if (auto tray = in.hooks.build_tray(state); !tray) return tray.error();

    if (paired) start_runner(state);

    if (shell.window_exists(kMainWindow)) {
        // Closing the main window only hides it: the shell lives in the tray.
        shell.on_close_requested(kMainWindow, [&shell] {
            shell.hide(kMainWindow);
            return true;
        });
        const std::string target = paired ? app_url(*panel) : asset_url(kPairPage);
        if (parses_as_url(target)) (void)shell.navigate(kMainWindow, target);
    }
    return state;
}

}  // namespace velkarin::desktop

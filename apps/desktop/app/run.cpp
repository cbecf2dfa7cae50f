#include "app/run.hpp"

#include <cstdio>
#include <cstring>

#include "account/secret_store.hpp"
#include "app/dirs.hpp"
#include "app/startup.hpp"
#include "commands/command_surface.hpp"
#include "computer_use/bridge_server.hpp"
#include "computer_use/overlay/gtk_overlay.hpp"
#include "shell/gtk_shell.hpp"
#include "tray/gtk_tray.hpp"

namespace velkarin::desktop {

int run(int argc, char** argv) {
    GtkShellOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    auto created = GtkShell::create(&argc, &argv, options);
    if (!created) {
        std::fprintf(stderr, "Uygulama başlatılırken hata oluştu: %s\n", created.message().c_str());
        return 1;
    }
    std::shared_ptr<GtkShell> shell = *created;
    // The asynchronous runtime: pairing, the update check, reaping node processes, the bridge's
    // connections. Blocking work of the bridge (captures, pointer and keyboard tools) has a pool of
    // its own so that it never stalls the runtime.
    asio::thread_pool runtime(2);
    asio::thread_pool blocking(4);
    auto computer_use = std::make_shared<ComputerUse>(
        ComputerUse{platform_driver::native_backend(), std::make_shared<GtkOverlay>(*shell)});
    std::optional<std::filesystem::path> resources;
    if (auto self = current_executable()) resources = resource_dir_for(*self);
    const auto settings_dir = get_config_dir();
    StartupHooks hooks;
    hooks.start_bridge = [&] {
        return start_bridge_server(runtime.get_executor(), blocking.get_executor(), computer_use);
    };
    hooks.build_tray = [&](const std::shared_ptr<AppState>& state) {
        return build_gtk_tray(state, shell, settings_dir / "icons");
    };
    auto state = setup(*shell, {.settings_dir = settings_dir,
                                .resource_dir = resources,
                                .vault = std::make_shared<SecretStore>(),
                                .runtime = runtime.get_executor(),
                                .computer_use = computer_use,
                                .hooks = std::move(hooks)});
    if (!state) {
        std::fprintf(stderr, "error while running setup: %s\n", state.message().c_str());
        return 1;
    }
    auto surface = std::make_shared<CommandSurface>(*state, shell);
    // The surface holds the shell, so the shell's receiver holds the surface only weakly; `surface`
    // itself lives until the loop ends.
    shell->on_page_call([weak = std::weak_ptr(surface)](PageCall call, Respond respond) {
        if (auto alive = weak.lock()) alive->invoke(call, std::move(respond));
    });
    const int code = shell->run_loop();
    hide_cursor_overlay(*computer_use->overlay);
    runtime.stop();
    runtime.join();
    blocking.stop();
    blocking.join();
    return code;
}

}  // namespace velkarin::desktop

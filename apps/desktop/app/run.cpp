#include "app/run.hpp"

#include <cstdio>

#include "account/secret_store.hpp"
#include "app/dirs.hpp"
#include "app/startup.hpp"
#include "computer_use/bridge_server.hpp"
#include "computer_use/overlay/gtk_overlay.hpp"
#include "shell/gtk_shell.hpp"

namespace velkarin::desktop {

int run(int argc, char** argv) {
    auto shell = GtkShell::create(&argc, &argv);
    if (!shell) {
        std::fprintf(stderr, "Uygulama başlatılırken hata oluştu: %s\n", shell.message().c_str());
        return 1;
    }
    // The asynchronous runtime: pairing, the update check, reaping node processes, the bridge's
    // connections. Blocking work of the bridge (captures, pointer and keyboard tools) has a pool of
    // its own so that it never stalls the runtime.
    asio::thread_pool runtime(2);
    asio::thread_pool blocking(4);
    auto computer_use = std::make_shared<ComputerUse>(
        ComputerUse{platform_driver::native_backend(), std::make_shared<GtkOverlay>(**shell)});
    std::optional<std::filesystem::path> resources;
    if (auto self = current_executable()) resources = resource_dir_for(*self);
    StartupHooks hooks;
    hooks.start_bridge = [&] {
        return start_bridge_server(runtime.get_executor(), blocking.get_executor(), computer_use);
    };
    auto state = setup(**shell, {.settings_dir = get_config_dir(),
                                 .resource_dir = resources,
                                 .vault = std::make_shared<SecretStore>(),
                                 .runtime = runtime.get_executor(),
                                 .computer_use = computer_use,
                                 .hooks = std::move(hooks)});
    if (!state) {
        std::fprintf(stderr, "error while running setup: %s\n", state.message().c_str());
        return 1;
    }
    const int code = (*shell)->run_loop();
    hide_cursor_overlay(*computer_use->overlay);
    runtime.stop();
    runtime.join();
    blocking.stop();
    blocking.join();
    return code;
}

}  // namespace velkarin::desktop

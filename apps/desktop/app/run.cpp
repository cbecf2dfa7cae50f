#include "app/run.hpp"

#include <cstdio>

#include "account/secret_store.hpp"
#include "app/dirs.hpp"
#include "app/startup.hpp"
#include "shell/gtk_shell.hpp"

namespace velkarin::desktop {

int run(int argc, char** argv) {
    auto shell = GtkShell::create(&argc, &argv);
    if (!shell) {
        std::fprintf(stderr, "Uygulama başlatılırken hata oluştu: %s\n", shell.message().c_str());
        return 1;
    }
    // The asynchronous runtime: pairing, the update check, reaping node processes.
    asio::thread_pool runtime(2);
    std::optional<std::filesystem::path> resources;
    if (auto self = current_executable()) resources = resource_dir_for(*self);
    auto state = setup(**shell, {.settings_dir = get_config_dir(),
                                 .resource_dir = resources,
                                 .vault = std::make_shared<SecretStore>(),
                                 .runtime = runtime.get_executor()});
    if (!state) {
        std::fprintf(stderr, "error while running setup: %s\n", state.message().c_str());
        return 1;
    }
    const int code = (*shell)->run_loop();
    runtime.stop();
    runtime.join();
    return code;
}

}  // namespace velkarin::desktop

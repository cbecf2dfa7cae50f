#pragma once
// The setup routine: runs once on the UI thread when the window shell is ready, and brings the
// shell up in this order: settings, node program, bridge, AppState, tray, first node start, close
// handler and first page of the main window.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "computer_use/bridge_info.hpp"
#include "shell/window_shell.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::desktop {

//! The parts of start-up that other capabilities plug in.
struct StartupHooks {
    //! Starts the loopback bridge; its error is dropped and the node then runs without it.
    std::function<common::Result<BridgeInfo>()> start_bridge = [] { return no_bridge(); };
    //! Builds the tray; an error ends the setup routine with it.
    std::function<common::Status(const std::shared_ptr<AppState>&)> build_tray = [](const auto&) {
        return common::Status(common::Ok{});
    };

    //! What start_bridge answers while this build has no bridge.
    static common::Result<BridgeInfo> no_bridge() { return common::fail("no bridge"); }
};

struct StartupInputs {
    std::filesystem::path settings_dir;
    std::optional<std::filesystem::path> resource_dir;  //!< nothing when it cannot be resolved
    std::shared_ptr<const TokenVault> vault;
    asio::any_io_executor runtime;
    SupervisionTiming timing{};
    std::shared_ptr<ComputerUse> computer_use{};  //!< the bridge's tools and the overlay
    StartupHooks hooks{};
};

//! The setup routine; the state is what the window shell keeps as managed state.
[[nodiscard]] common::Result<std::shared_ptr<AppState>> setup(WindowShell& shell, StartupInputs inputs);

}  // namespace velkarin::desktop

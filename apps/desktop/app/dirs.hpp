#pragma once
// Where the shell keeps its settings and finds its resources.
#include <filesystem>
#include <optional>
#include <string>

namespace velkarin::desktop {

//! What the settings directory depends on, gathered from the environment by the caller.
struct DirInputs {
    std::string platform;         //!< "darwin" or "linux"
    std::string home;             //!< the user's home folder, may be empty
    std::string xdg_config_home;  //!< XDG_CONFIG_HOME, may be empty
};

//! The settings directory: on macOS "<home>/Library/Application Support/app.velkarin.desktop", else
//! "<XDG_CONFIG_HOME or home/.config>/app.velkarin.desktop" (a relative XDG_CONFIG_HOME is
//! ignored); "." when neither a home nor an absolute XDG_CONFIG_HOME is known.
std::filesystem::path settings_dir_for(const DirInputs& in);

//! The settings directory of this process.
std::filesystem::path get_config_dir();

//! The resource folder of the program at `executable`: "<prefix>/share/velkarin" when the
//! program is installed as "<prefix>/bin/<name>" and that folder exists, else the program's own
//! folder (the build tree). Nothing when `executable` has no folder.
std::optional<std::filesystem::path> resource_dir_for(const std::filesystem::path& executable);

//! The node program inside a resource folder: "<resources>/runner/velkarin-node".
std::filesystem::path runner_in(const std::filesystem::path& resources);

//! The running program's own file, or nothing when the system does not say.
std::optional<std::filesystem::path> current_executable();

}  // namespace velkarin::desktop

/*
 * Finds where the shell keeps settings and resources. The settings folder depends on the platform,
 * home and XDG_CONFIG_HOME. The resource folder is either an installed share folder or the
 * executable's own folder, and the node program is looked up inside it. The executable's path
 * comes from /proc.
 */
#include "app/dirs.hpp"

#include <cstdlib>
#include <system_error>

#include "app/app_info.hpp"
#include "velkarin/common/platform.hpp"

namespace velkarin::desktop {

namespace fs = std::filesystem;

fs::path settings_dir_for(const DirInputs& in) {
    if (in.platform == "darwin") {
        // Without a home folder the settings go to the working directory.
        if (in.home.empty()) return ".";
        return fs::path(in.home) / "Library" / "Application Support" / std::string(kIdentifier);
    }
    // XDG_CONFIG_HOME is honoured only on non-darwin platforms and only when absolute; a relative
    // value falls back to home/.config.
    if (!in.xdg_config_home.empty() && fs::path(in.xdg_config_home).is_absolute())
        return fs::path(in.xdg_config_home) / std::string(kIdentifier);
    if (in.home.empty()) return ".";
    return fs::path(in.home) / ".config" / std::string(kIdentifier);
}

fs::path get_config_dir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return settings_dir_for({common::platformName(), common::homeDir(), xdg ? xdg : ""});
}

std::optional<fs::path> resource_dir_for(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    if (folder.empty()) return std::nullopt;
    // An installed layout such as prefix/bin/app uses prefix/share/velkarin when that folder
    // exists; otherwise the executable's own folder is used.
    if (folder.filename() == "bin") {
        const fs::path installed = folder.parent_path() / "share" / std::string(kProductName);
        std::error_code ec;
        if (fs::is_directory(installed, ec)) return installed;
    }
    return folder;
}

fs::path runner_in(const fs::path& resources) {
    return resources / "runner" / "velkarin-node";
}

std::optional<fs::path> current_executable() {
    std::error_code ec;
    // Reading /proc/self/exe fails where /proc is absent, such as on macOS, and then gives
    // nothing.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self;
}

}  // namespace velkarin::desktop

#pragma once
// Extension slots: unpacked browser extensions registered for the node's own browsers (bot runs).
// A slot is checked before it is registered (manifest version 2 or 3, no denied permission), and
// the registry turns the registered folders into Chromium's arguments.
//
// Pure code apart from reading manifest.json, so the fuzz build compiles it on its own.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

namespace json = common::json;

struct ExtensionSlot {
    std::string id;
    std::string dir;  //!< absolute folder of the unpacked extension
    std::string name;
    std::string version;
    int manifestVersion = 3;
    std::vector<std::string> permissions;  //!< `permissions` then `host_permissions`

    json::object toJson() const;
};

//! Permissions a slot may not ask for unless the caller names another set.
std::vector<std::string> defaultDeniedPermissions();

//! Reads `dir`/manifest.json (the folder made absolute) and checks it: `manifest_version` 2 or 3,
//! no permission of `denied` among `permissions` and `host_permissions`. The name and version
//! fall back to the id and "0.0.0". A folder or manifest that cannot be read fails with the
//! system's reason; a folder with a comma (which would split Chromium's folder list) is refused.
common::Result<ExtensionSlot> validateExtensionSlot(
    std::string id, const std::filesystem::path& dir,
    const std::vector<std::string>& denied = defaultDeniedPermissions());

class ExtensionSlotRegistry {
  public:
    //! Adds the slot, or replaces the slot with the same id in its place.
    void registerSlot(ExtensionSlot slot);
    const std::vector<ExtensionSlot>& slots() const { return slots_; }
    json::array slotsJson() const;

    //! None without slots; else "--disable-extensions-except=<folders>" and
    //! "--load-extension=<folders>", the folders comma-joined in registration order.
    std::vector<std::string> chromiumArgs() const;

  private:
    std::vector<ExtensionSlot> slots_;
};

}  // namespace velkarin::node_core

#pragma once
// The desktop settings record. Every field may be absent; in the settings file an absent field
// and a JSON null mean the same.
#include <cstdint>
#include <optional>
#include <string>

namespace velkarin::desktop {

struct AppConfig {
    std::optional<std::string> panel_url;  //!< base address of the paired panel
    std::optional<std::string> device_id;  //!< the device's id in that panel
    //! The device token, in memory only: read from an old settings file or from the token store,
    //! never written to the settings file.
    std::optional<std::string> token;
    std::optional<bool> token_in_keyring;  //!< true once the token lives in the token store
    std::optional<bool> open_at_login;     //!< kept and written back; nothing acts on it
    std::optional<bool> allow_terminal;    //!< the office terminal may run on this device
    std::optional<std::string> work_root;  //!< the node's working root folder
    std::optional<uint32_t> max_turns;     //!< the node's limit of concurrent agent turns

    bool operator==(const AppConfig&) const = default;
};

//! Whether `text` holds at least one character other than white space.
bool has_non_blank(const std::optional<std::string>& text);

}  // namespace velkarin::desktop

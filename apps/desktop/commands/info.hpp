#pragma once
// The `info` command: who this computer is and whether it is paired.
#include <optional>
#include <string>

#include "app/app_state.hpp"

namespace velkarin::desktop {

struct InfoResponse {
    std::string hostname;  //!< "Velkarin-PC" when the host name cannot be read
    std::optional<std::string> panelUrl;
    bool isPaired = false;  //!< a token and a panel address are both set
    std::optional<std::string> deviceId;
    std::string status;
};

InfoResponse info(AppState& state);

//! {"hostname","panelUrl","isPaired","deviceId","status"} in that order.
std::string info_json(const InfoResponse& response);

//! The host name with invalid UTF-8 replaced, or "Velkarin-PC".
std::string host_name();

}  // namespace velkarin::desktop

#pragma once
// Asks the panel which desktop version is current. Nothing is downloaded, retried or cached.
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::desktop {

struct UpdateCheckResponse {
    std::string currentVersion;                //!< always this build's version
    std::optional<std::string> latestVersion;  //!< the panel's "version" exactly as received
    bool updateAvailable = false;              //!< the version (without leading "v") differs from ours
    std::optional<std::string> error;          //!< why the check failed
};

//! GET "<panel>/api/desktop/latest" (the paired panel, else the default one), 5 seconds for the
//! whole exchange. Failures are answers with `error` set.
asio::awaitable<UpdateCheckResponse> check_update(std::shared_ptr<AppState> state);

//! {"currentVersion","latestVersion","updateAvailable","error"} in that order.
std::string update_check_json(const UpdateCheckResponse& response);

}  // namespace velkarin::desktop

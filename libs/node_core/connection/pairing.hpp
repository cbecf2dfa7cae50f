#pragma once
// Pairing: trades the one-time code the panel shows the user for a device identity and token.
// Every failure is one message for the user; nothing is retried (a used or expired code needs a
// new one from the panel) and nothing is stored here: saving the result is the caller's job.
#include <string>
#include <string_view>

#include "velkarin/common/http_client.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

struct PairingInput {
    std::string panelUrl;  //!< the address as the user typed it
    std::string code;
    std::string name;      //!< device name (the host name by default)
    std::string platform;  //!< "win32", "darwin" or "linux"
    std::string arch;
};

struct PairingResult {
    std::string panelUrl;  //!< the normalised origin
    std::string deviceId;
    std::string token;
    std::string level;  //!< the panel's; "approve" when it gave none, "read" when it gave no level name
    bool hardFloor = true;
};

//! Path of the pairing endpoint on the panel origin.
inline constexpr std::string_view kPairPath = "/api/devices/pair";
//! Time limit of the pairing request, in milliseconds.
inline constexpr int kPairTimeoutMs = 15000;

//! Reduces a typed panel address to its origin: "https://" is assumed without a scheme; https is
//! required except plain http to a loopback host; path, query, fragment and credentials are dropped.
common::Result<std::string> normalizePanelUrl(std::string_view text);

//! Normalises the address, POSTs {code, name, platform, arch} to the pairing endpoint and reads
//! the answer. `fetch` performs the HTTP exchange (the shared client by default).
common::Result<PairingResult> pairWithPanel(const PairingInput& input,
                                            const common::HttpFetchFn& fetch = common::httpFetchSync);

}  // namespace velkarin::node_core

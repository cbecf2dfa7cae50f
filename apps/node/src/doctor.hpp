#pragma once
// `doctor`: checks what the node needs, one line each, with the fix for what fails.
//
// Required checks (their failure ends the command with 1): the settings file and pairing; the
// panel's host name resolving; a TCP connection to it; an HTTP(S) answer over a verified TLS
// connection with the clock within 5 minutes of the panel's `Date`; the device WebSocket opening
// with the token (401 means re-pair); enough free space in the work root. Informational lines
// (never failures): the agent CLIs and their sign-in, the bot browser and runtime, whether the
// extension bridge's preferred port is free.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "settings.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::node {

struct DoctorLine {
    enum class Kind { Pass, Fail, Note } kind = Kind::Pass;
    std::string text;
    std::string fix;  //!< empty when there is nothing to do
};

DoctorLine pass(std::string text);
DoctorLine failed(std::string text, std::string_view fix);
DoctorLine note(std::string text, std::string_view fix = {});

//! The panel checks in order, for a paired node's settings. Each network step is bounded by
//! `timeout`; a step that fails ends the chain (later steps would only repeat its cause).
asio::awaitable<std::vector<DoctorLine>> checkPanel(NodeSettings settings, std::chrono::milliseconds timeout,
                                                    std::optional<std::string> extraCaFile);

//! The local checks: free space in `workRoot` (the nearest existing folder of it), the bridge
//! port `bridgePort` on 127.0.0.1, the bot browser and runtime on the search path.
std::vector<DoctorLine> checkLocal(const std::string& workRoot, int bridgePort);

//! Free bytes below which the work root fails the check.
inline constexpr unsigned long long kDoctorMinFreeBytes = 1ull << 30;
//! Largest clock difference to the panel that passes, in seconds.
inline constexpr long long kDoctorMaxSkewSeconds = 300;

//! Seconds since the epoch of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), or nothing.
std::optional<long long> parseHttpDate(std::string_view text);

}  // namespace velkarin::node

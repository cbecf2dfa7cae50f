#pragma once
// The extension bridge's HTTP API as pure functions over Beast's request and response types: the
// token check, the cross-origin rules, the routes and their bodies. The server (extension_bridge)
// reads requests with Beast's parser and hands them here; the fuzz build runs the same path on
// raw bytes.
//
// Order of the checks: OPTIONS is answered 204 without a token; every other request needs the
// token before its body is read or any route is reached; bodies are limited to
// kBridgeMaxBodyBytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cookie_jar.hpp"
#include "extension_slots.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::node_core {

using BridgeRequest = http::request<http::string_body>;
using BridgeRequestHeader = http::request_header<>;
using BridgeResponse = http::response<http::string_body>;

//! Largest request body, in bytes (512 KB).
inline constexpr size_t kBridgeMaxBodyBytes = 524288;
inline constexpr int kBridgeVersion = 1;
inline constexpr std::string_view kExtensionSocketPath = "/v1/ws";

//! Origins (prefixes) of browser extensions: "chrome-extension://", "moz-extension://".
std::vector<std::string> defaultAllowedOrigins();

//! The token a request carries: `authorization` "Bearer <token>" (scheme in any letter case, the
//! rest trimmed), else `x-velkarin-bridge-token` (trimmed), else the query parameter `token`.
std::string requestToken(const BridgeRequestHeader& header);

//! Compares in time that depends only on the lengths; different lengths never match.
bool tokensEqual(std::string_view given, std::string_view token);

//! What a request handler needs of the running bridge.
struct BridgeHttpState {
    std::string_view token;
    const std::vector<std::string>& allowedOrigins;
    ExtensionSlotRegistry& registry;
    CookieJar& jar;
    bool extensionConnected = false;
};

//! The answer to a request whose header alone decides it: OPTIONS (204) or a missing or wrong
//! token (401). Nothing when the body must be read and routed.
std::optional<BridgeResponse> answerFromHeader(const BridgeRequestHeader& header,
                                               const BridgeHttpState& state);

//! The 400 answer to a body over kBridgeMaxBodyBytes.
BridgeResponse bodyTooLargeAnswer(const BridgeRequestHeader& header, const BridgeHttpState& state);

//! The answer to a whole request (the header checks included).
BridgeResponse answerBridgeRequest(const BridgeRequest& request, BridgeHttpState& state);

//! Whether a WebSocket upgrade may be accepted: the path is kExtensionSocketPath, the `Origin` is
//! absent or starts with an allowed prefix, and the token matches.
bool extensionUpgradeAllowed(const BridgeRequestHeader& header, std::string_view token,
                             const std::vector<std::string>& allowedOrigins);

}  // namespace velkarin::node_core

#pragma once
// The client of the desktop shell's loopback bridge: turns its address and token into the native
// executors for `open_url`, `screenshot` and `desktop_act`.
//
// Only plain http on a loopback host is accepted, so the token never leaves the machine; any
// path in the address is dropped. Each request is one POST with the bearer token and a JSON body,
// limited in time as a whole; the node does not retry. Answers: a failure status fails with the
// answer's `error` (or "HTTP {status}"), a JSON object with `ok` false fails with its `error`,
// anything else is the result (parsed JSON, raw text, or null for an empty body).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "actions/device_actions.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/http_client.hpp"

namespace velkarin::node_core {

//! One HTTP exchange on the event loop (common::httpFetch, or a test's stand-in).
using AsyncHttpFetch =
    std::function<asio::awaitable<common::Result<common::HttpResponse>>(common::HttpRequest)>;

inline constexpr std::chrono::milliseconds kDesktopBridgeTimeout{15000};

//! Validates the address and token and builds the three executors (the other members of the
//! result stay empty).
common::Result<NativeExecutors> createDesktopNativeExecutors(
    const std::string& address, const std::string& token, AsyncHttpFetch fetch = {},
    std::chrono::milliseconds timeout = kDesktopBridgeTimeout);

//! The executors for VELKARIN_DESKTOP_BRIDGE_URL and VELKARIN_DESKTOP_BRIDGE_TOKEN (both
//! trimmed), nothing when either is missing or empty, or the failure of an unusable address.
common::Result<std::optional<NativeExecutors>> desktopBridgeFromEnv(const common::EnvMap& env);

}  // namespace velkarin::node_core

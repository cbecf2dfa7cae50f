#pragma once
// The control surface under /control/: what tests and the page use to drive devices. Every
// request must carry the control token in `x-devpanel-token`; without it any web page the user
// opens could post to this loopback port and drive a device.
//
//   GET  /control/devices                       {devices: [{deviceId, name, platform, arch,
//                                                connected, hello, level, hardFloor, connections,
//                                                lastSeq}]}
//   POST /control/devices/register              {token, deviceId[, name]} → {deviceId}
//   POST /control/send                          {deviceId, message[, binary]}; a string message is
//                                                sent as it is, anything else as its JSON text;
//                                                409 when the device is not connected
//   GET  /control/messages?deviceId=&type=&id=&after=&timeoutMs=
//                                               {messages: [{seq, at, message}], next}: what the
//                                                device sent after `after`, of type `type` and with
//                                                `id` or `runId` equal to `id` (each when given);
//                                                waits up to timeoutMs (at most 60000) for one;
//                                                `next` is the `after` of the following call
//   POST /control/level                         {deviceId, level, hardFloor} (each null or absent,
//                                                and level "none": left out of welcome and config)
//                                                → {sent}
//   POST /control/close                         {deviceId[, code = 1000, reason, drop]}
//   POST /control/refuse                        {status[, count = 1]}: the next upgrades get
//                                                that HTTP status
//   GET  /control/events?after=&timeoutMs=      {events: [...], next}: all traffic, long-polled
#include <string_view>

#include "http_types.hpp"
#include "panel_state.hpp"

namespace velkarin::devpanel {

//! Header that carries the control token.
inline constexpr std::string_view kControlTokenHeader = "x-devpanel-token";
//! Longest wait of a long-poll request.
inline constexpr unsigned kMaxPollMs = 60000;

//! Whether the request carries the control token.
bool controlAuthorized(const http::request_header<>& request, std::string_view controlToken);

//! Answers a request whose path starts with "/control/" (the caller checked the token).
asio::awaitable<Response> controlRoute(PanelState& state, const Request& request);

}  // namespace velkarin::devpanel

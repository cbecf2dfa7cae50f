#pragma once
// The rules by which the bot browser's relay judges the automation protocol, as pure functions.
//
// A bot reaches its browser only through the relay. Calls that would let it escape the sandbox
// (other browsers or servers, files on the device, recording, tracing, per-context proxies, local
// uploads, local or browser-internal pages) are refused by checkProtocolMessage; the browser's own
// reports are watched by checkServerMessage for a page that got to a local or internal address
// anyway.
#include <optional>
#include <string>
#include <string_view>

#include "relay_texts.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

namespace json = boost::json;

//! How an address-carrying call uses its `url`.
enum class BotAddressKind {
    Navigate,  //!< `goto`: also about:blank and data: addresses
    Network,   //!< `continue`, `redirectNavigationRequest`, `addScriptTag`, `addStyleTag`
};

//! Whether a bot may send the browser to `url`: after trimming, any http: or https: address that
//! parses (it has a host); for navigation also about:blank and data: addresses; nothing else.
bool isAllowedBotNavigation(std::string_view url, BotAddressKind kind);

//! Nothing when a message from the bot may pass, else the reason it is refused, e.g.
//! "newContext: bağlam başına vekil kapalı" or "bozuk ileti".
std::optional<std::string> checkProtocolMessage(const json::value& msg);

//! Nothing when a message from the browser may pass to the bot unchanged, else the scheme (with
//! its colon, e.g. "file:") of the local or internal address it navigated a frame to. Texts that
//! mention none of those schemes are passed after a scan for colons, without parsing.
std::optional<std::string> checkServerMessage(std::string_view text);

//! The reply to a refused call with the id `id` (a number or a text):
//! {"id", "error": {"error": {"message": "Bot korumalı alanı: <reason>", "name": "Error"}}}.
std::string refusalReply(const json::value& id, std::string_view reason);

}  // namespace velkarin::node_core

#pragma once
// What the devpanel remembers of the traffic: each device's own messages (for tests that wait for
// an answer) and one feed of everything (both directions, all devices, connection changes) for
// the page. Messages are shared between the two, never copied.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sequenced_log.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::devpanel {

namespace json = common::json;

//! Newest messages kept per device.
inline constexpr size_t kDeviceLogCapacity = 10000;
//! Newest entries kept in the page's feed.
inline constexpr size_t kFeedCapacity = 2000;
//! Messages longer than this (bytes of JSON text) appear in the feed as a preview only.
inline constexpr size_t kFeedWholeMessageMax = 64 * 1024;
//! Length of that preview in bytes.
inline constexpr size_t kFeedPreviewBytes = 2048;

//! One message a device sent. Frames that are not JSON are kept as a JSON string of their text.
struct DeviceMessage {
    std::string at;  //!< ISO 8601 time of arrival
    std::shared_ptr<const json::value> message;
};

using DeviceMessageLog = SequencedLog<DeviceMessage>;

//! One entry of the feed.
struct FeedEntry {
    std::string at;
    std::string deviceId;
    std::string kind;  //!< "in", "out", "connected", "disconnected", "paired", "registered"
    std::shared_ptr<const json::value> message;  //!< "in"/"out" messages up to kFeedWholeMessageMax
    std::string preview;                         //!< the start of a longer message's text
    size_t bytes = 0;                            //!< length of the message's text
    json::object detail;                         //!< further members, e.g. the close code
};

using Feed = SequencedLog<FeedEntry>;

//! The message's `t` when it is an object with a text `t`.
std::optional<std::string_view> messageType(const json::value& message);

//! Whether the message's `id` or `runId` is the text `id`.
bool messageHasId(const json::value& message, std::string_view id);

//! A feed entry for a message whose JSON text is `text`: whole when short, else a preview that
//! ends on a UTF-8 character boundary.
FeedEntry messageFeedEntry(std::string deviceId, std::string kind, std::shared_ptr<const json::value> message,
                           std::string_view text);

//! {seq, at, deviceId, kind, …}: the feed entry as the page receives it.
json::object feedEntryJson(uint64_t seq, const FeedEntry& entry);

}  // namespace velkarin::devpanel

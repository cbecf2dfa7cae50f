/*
 * Picks a message's type and identifiers out of its JSON object, turns a message into a feed entry
 * that holds either the parsed value or a short text preview, and renders an entry as the page's
 * JSON.
 */
#include "traffic.hpp"

#include <chrono>

#include "velkarin/common/log.hpp"

namespace velkarin::devpanel {

std::optional<std::string_view> messageType(const json::value& message) {
    const auto* obj = message.if_object();
    if (!obj) return std::nullopt;
    return common::stringMember(*obj, "t");
}

bool messageHasId(const json::value& message, std::string_view id) {
    const auto* obj = message.if_object();
    if (!obj) return false;
    // A missing or non-text member never equals id; a match on either id or runId is enough.
    return common::stringMember(*obj, "id") == id || common::stringMember(*obj, "runId") == id;
}

FeedEntry messageFeedEntry(std::string deviceId, std::string kind, std::shared_ptr<const json::value> message,
                           std::string_view text) {
    FeedEntry entry;
    entry.at = common::isoTimestamp(std::chrono::system_clock::now());
    entry.deviceId = std::move(deviceId);
    entry.kind = std::move(kind);
    entry.bytes = text.size();
    if (text.size() <= kFeedWholeMessageMax) {
        entry.message = std::move(message);
    } else {
        // Steps back over UTF-8 continuation bytes so the preview never splits a character; if
        // byte 2048 is the second byte of a character that starts at 2047, cut becomes 2047 and
        // that character is left out.
        size_t cut = kFeedPreviewBytes;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        entry.preview = std::string(text.substr(0, cut));
    }
    return entry;
}

json::object feedEntryJson(uint64_t seq, const FeedEntry& entry) {
    json::object out;
    out["seq"] = seq;
    out["at"] = entry.at;
    out["deviceId"] = entry.deviceId;
    out["kind"] = entry.kind;
    if (entry.message) {
        out["message"] = *entry.message;
        out["bytes"] = entry.bytes;
    } else if (!entry.preview.empty()) {
        out["preview"] = entry.preview;
        out["bytes"] = entry.bytes;
    }
    // Detail members are written last, so one that shares a fixed member's name replaces it.
    for (const auto& kv : entry.detail) out[kv.key()] = kv.value();
    return out;
}

}  // namespace velkarin::devpanel

#pragma once
// Waiting on the devpanel's traffic feed from tests: connection changes happen on the devpanel's
// side after the client has already seen its end, so tests wait for the feed entry instead of
// sleeping.
#include <boost/json.hpp>

#include <chrono>
#include <stdexcept>
#include <string>

#include "devpanel_fixture.hpp"

namespace velkarin::testing {

//! Waits for a feed entry of `kind` for `deviceId` numbered above `after`; returns it.
inline boost::json::object waitForFeedEntry(DevpanelFixture& devpanel, const std::string& kind,
                                            const std::string& deviceId, uint64_t after = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto answer =
            devpanel.request("GET", "/control/events?after=" + std::to_string(after) + "&timeoutMs=2000");
        const auto body = answer.json();
        for (const auto& entry : body.at("events").as_array()) {
            const auto& obj = entry.as_object();
            if (obj.at("kind") == kind.c_str() && obj.at("deviceId") == deviceId.c_str()) return obj;
        }
        after = body.at("next").to_number<uint64_t>();
    }
    throw std::runtime_error("no " + kind + " entry for " + deviceId + " in the feed");
}

}  // namespace velkarin::testing

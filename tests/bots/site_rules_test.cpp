// The node's site rules against the table of cases that the runner's matcher (js/bot_sites.mjs)
// is held to as well.
#include <gtest/gtest.h>

#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/protocol/sites.hpp"

namespace velkarin::protocol {
namespace {

namespace json = common::json;

// Parses the shared case table on first use and keeps it in a function-local static. A read or
// parse error throws with its message, so the calling test fails instead of running over an empty
// table.
const json::object& siteCases() {
    static const json::object table = [] {
        // The path is built from VELKARIN_SOURCE_DIR, so the table is found in the source tree
        // whatever folder the test runs in.
        auto text = common::readWholeFile(std::string(VELKARIN_SOURCE_DIR) + "/tests/bots/site_cases.json");
        if (!text) throw std::runtime_error(text.message());
        auto value = common::parseJson(*text);
        if (!value) throw std::runtime_error(value.message());
        return value->as_object();
    }();
    return table;
}

// Copies a case's "sites" array into the string vector the matchers take; each element must be a
// JSON string.
std::vector<std::string> sitesOf(const json::object& testCase) {
    std::vector<std::string> sites;
    for (const auto& site : testCase.at("sites").as_array()) sites.emplace_back(site.as_string());
    return sites;
}

TEST(SiteTable, Normalises) {
    // Each "normalize" entry is a two-element array: the input site, then either its expected
    // normal form or null when normalisation must fail.
    for (const auto& entry : siteCases().at("normalize").as_array()) {
        const auto& pair = entry.as_array();
        const std::string site(pair.at(0).as_string());
        SCOPED_TRACE(site);
        auto normal = normalizeBotSite(site);
        if (pair.at(1).is_null()) {
            // The dereference runs only when the check fails, that is, when normalisation wrongly
            // succeeded, so it prints the value produced.
            EXPECT_FALSE(normal.ok()) << *normal;
        } else {
            // ASSERT keeps the dereference below from running on an error, but it also ends the
            // test, skipping the remaining entries.
            ASSERT_TRUE(normal.ok()) << normal.message();
            EXPECT_EQ(*normal, pair.at(1).as_string());
        }
    }
}

TEST(SiteTable, MatchesAddresses) {
    for (const auto& entry : siteCases().at("url").as_array()) {
        const auto& c = entry.as_object();
        const std::string url(c.at("url").as_string());
        // The trace carries both the address and the serialised site list, so a failing row can be
        // found in the table.
        SCOPED_TRACE(url + " " + json::serialize(c.at("sites")));
        EXPECT_EQ(isAllowedBotUrl(url, sitesOf(c)), c.at("allowed").as_bool());
    }
}

TEST(SiteTable, MatchesTunnelTargets) {
    for (const auto& entry : siteCases().at("hostPort").as_array()) {
        const auto& c = entry.as_object();
        const std::string host(c.at("host").as_string());
        // The port is read as a 64-bit integer and then narrowed to uint32_t.
        const auto port = static_cast<uint32_t>(c.at("port").to_number<int64_t>());
        SCOPED_TRACE(host + ":" + std::to_string(port) + " " + json::serialize(c.at("sites")));
        EXPECT_EQ(isAllowedBotHostPort(host, port, sitesOf(c)), c.at("allowed").as_bool());
    }
}

}  // namespace
}  // namespace velkarin::protocol

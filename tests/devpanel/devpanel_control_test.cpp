// The control surface's guard and the page of the real velkarin-devpanel.
#include <gtest/gtest.h>

#include "devpanel_fixture.hpp"

namespace velkarin::testing {
namespace {

namespace json = boost::json;

// Without the token (the false argument, as the explicit header case in the next test shows),
// every control route answers 401 with the same error. This holds even for requests that would
// otherwise succeed or change state, and for an unknown route.
TEST(DevpanelControl, EveryControlRequestNeedsTheToken) {
    DevpanelFixture devpanel;
    devpanel.registerDevice("token-a", "dev-a");
    struct Case {
        std::string method;
        std::string target;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"GET", "/control/devices", ""},
        {"POST", "/control/devices/register", R"({"token":"t","deviceId":"dev-x"})"},
        {"POST", "/control/send", R"({"deviceId":"dev-a","message":{"t":"ping"}})"},
        {"GET", "/control/messages?deviceId=dev-a", ""},
        {"POST", "/control/level", R"({"deviceId":"dev-a","level":"auto"})"},
        {"POST", "/control/close", R"({"deviceId":"dev-a"})"},
        {"POST", "/control/refuse", R"({"status":502})"},
        {"GET", "/control/events", ""},
        {"GET", "/control/unknown", ""},
    };
    for (const auto& c : cases) {
        const auto answer = devpanel.request(c.method, c.target, c.body, false);
        EXPECT_EQ(answer.status, 401) << c.target;
        // The error text is compared exactly, so changing its wording breaks this test.
        EXPECT_EQ(answer.json().at("error"), "x-devpanel-token başlığı eksik ya da yanlış.") << c.target;
    }
    // Nothing of the above took effect.
    const auto devices = devpanel.devices();
    // Only the device registered before remains, and its level is unchanged, which shows the
    // register and level calls were refused.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].at("level"), "approve");
}

TEST(DevpanelControl, OnlyTheExactTokenInTheHeaderCounts) {
    DevpanelFixture devpanel;
    std::string wrong = devpanel.controlToken();
    // Changes only the last character, so wrong differs from the real token in one place: a final
    // '0' becomes '1' and anything else becomes '0'.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    // A token one character wrong, one short, or one longer, and the right token under another
    // header, must all fail; the check is exact and tied to one header.
    const std::vector<std::pair<std::string, std::string>> tries = {
        {"x-devpanel-token", wrong},
        {"x-devpanel-token", devpanel.controlToken().substr(1)},
        {"x-devpanel-token", devpanel.controlToken() + "0"},
        {"authorization", "Bearer " + devpanel.controlToken()},
    };
    for (const auto& header : tries) {
        EXPECT_EQ(devpanel.request("GET", "/control/devices", "", false, {header}).status, 401)
            << header.second;
    }
    // The token in the query string does not count; only the header does.
    EXPECT_EQ(
        devpanel.request("GET", "/control/devices?x-devpanel-token=" + devpanel.controlToken(), "", false)
            .status,
        401);
    // Header names are matched without regard to case, so "X-Devpanel-Token" is accepted.
    EXPECT_EQ(
        devpanel
            .request("GET", "/control/devices", "", false, {{"X-Devpanel-Token", devpanel.controlToken()}})
            .status,
        200);
}

TEST(DevpanelControl, BadRequestsGetClearErrors) {
    DevpanelFixture devpanel;
    devpanel.registerDevice("token-a", "dev-a");
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        int status;
    };
    // With the token sent, a malformed body, missing fields, out-of-range values (status 99, count
    // -1, after=x), a wrong method or an unknown path each get a specific status. Every answer
    // also carries an "error" member.
    const std::vector<Case> cases = {
        {"POST", "/control/send", "not json", 400},
        {"POST", "/control/send", R"({"deviceId":"dev-a"})", 400},
        {"POST", "/control/devices/register", R"({"deviceId":"dev-b"})", 400},
        {"POST", "/control/level", R"({"deviceId":"dev-a","level":"root"})", 400},
        {"POST", "/control/level", R"({"deviceId":"dev-a","hardFloor":"yes"})", 400},
        {"POST", "/control/refuse", R"({"status":99})", 400},
        {"POST", "/control/refuse", R"({"status":502,"count":-1})", 400},
        {"GET", "/control/messages", "", 400},
        {"GET", "/control/messages?deviceId=dev-a&after=x", "", 400},
        {"GET", "/control/send", "", 405},
        {"POST", "/control/devices", "{}", 405},
        {"GET", "/control/nothing", "", 404},
        {"GET", "/nothing", "", 404},
    };
    for (const auto& c : cases) {
        const auto answer = devpanel.request(c.method, c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.target << " " << c.body;
        EXPECT_TRUE(answer.json().as_object().contains("error")) << c.target;
    }
}

TEST(DevpanelControl, ThePageIsServedWithItsScriptAndAStrictPolicy) {
    DevpanelFixture devpanel;
    const auto page = devpanel.request("GET", "/", "", false);
    EXPECT_EQ(page.status, 200);
    // The page loads its script from /app.js, and the script must mention the token header the
    // control calls need.
    EXPECT_NE(page.body.find("<script src=\"/app.js\""), std::string::npos);
    const auto script = devpanel.request("GET", "/app.js", "", false);
    EXPECT_EQ(script.status, 200);
    EXPECT_NE(script.body.find("x-devpanel-token"), std::string::npos);
    EXPECT_EQ(devpanel.request("GET", "/style.css", "", false).status, 200);
    // The page must forbid all sources by default and being framed, and must send no referrer.
    const auto& policy = page.headers.at("content-security-policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(page.headers.at("referrer-policy"), "no-referrer");
}

}  // namespace
}  // namespace velkarin::testing

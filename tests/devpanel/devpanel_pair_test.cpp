// Pairing, the update answer and the token file of the real velkarin-devpanel.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "devpanel_fixture.hpp"
#include "test_device.hpp"
#include "test_support.hpp"

namespace velkarin::testing {
namespace {

namespace json = boost::json;

// Only the code varies; the name, platform and arch ("laptop", "linux", "x64") are what later
// tests read back from the device listing.
std::string pairBody(const std::string& code) {
    return json::serialize(
        json::object{{"code", code}, {"name", "laptop"}, {"platform", "linux"}, {"arch", "x64"}});
}

// The devpanel starts with code GOOD1234, and each case posts one body. A well-formed body with a
// non-matching code gets 403, and the "good1234" case shows the match is case-sensitive. A body
// that is not a JSON object, or has a non-text field, gets 400.
TEST(DevpanelPair, AnswersByCodeAndBody) {
    DevpanelFixture devpanel({"--code", "GOOD1234"});
    struct Case {
        std::string name;
        std::string body;
        int status;
        std::string error;  // empty: a successful pairing
    };
    const std::vector<Case> cases = {
        {"good code", pairBody("GOOD1234"), 200, ""},
        {"wrong code", pairBody("BAD00000"), 403, "Eşleşme kodu geçersiz ya da süresi dolmuş."},
        {"code of other case", pairBody("good1234"), 403, "Eşleşme kodu geçersiz ya da süresi dolmuş."},
        {"not JSON", "code=GOOD1234", 400, "İstek gövdesi bir JSON nesnesi değil."},
        {"JSON but no object", "[1,2]", 400, "İstek gövdesi bir JSON nesnesi değil."},
        {"code not text", R"({"code":12345678,"name":"n","platform":"linux","arch":"x64"})", 400,
         "code, name, platform ve arch metin olmalı."},
    };
    for (const auto& c : cases) {
        const auto answer = devpanel.request("POST", "/api/devices/pair", c.body, false);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body;
        const auto body = answer.json();
        // ASSERT ends the whole test at the first non-object answer, since the `at` calls below
        // would otherwise throw.
        ASSERT_TRUE(body.is_object()) << c.name;
        if (c.error.empty()) {
            const auto& obj = body.as_object();
            // The token must be exactly 64 lowercase hex characters (32 bytes), and the device id
            // must be "dev_" followed by 12 hex characters.
            EXPECT_TRUE(
                std::regex_match(json::value_to<std::string>(obj.at("token")), std::regex("[0-9a-f]{64}")));
            EXPECT_TRUE(std::regex_match(json::value_to<std::string>(obj.at("deviceId")),
                                         std::regex("dev_[0-9a-f]{12}")));
            // With no level options, pairing reports level approve with the hard floor on.
            EXPECT_EQ(obj.at("level"), "approve");
            EXPECT_EQ(obj.at("hardFloor"), true);
        } else {
            EXPECT_EQ(body.at("error"), c.error.c_str()) << c.name;
        }
    }
}

// Each case starts its own devpanel with the case's options plus code LEVEL, pairs once, removes
// the two random fields and compares what is left exactly. The read case shows the hard floor
// defaults to on. The none case expects an empty object, so neither level nor hardFloor is
// reported, even though --hard-floor off was given.
TEST(DevpanelPair, LevelOptionsReachTheAnswer) {
    struct Case {
        std::vector<std::string> args;
        json::object expected;  // the answer without token and deviceId
    };
    const std::vector<Case> cases = {
        {{"--level", "auto", "--hard-floor", "off"}, {{"level", "auto"}, {"hardFloor", false}}},
        {{"--level", "read"}, {{"level", "read"}, {"hardFloor", true}}},
        {{"--level", "none", "--hard-floor", "off"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The code is appended after the case's options, so `c.args[1]` still holds the level
        // value for the failure message.
        args.insert(args.end(), {"--code", "LEVEL"});
        DevpanelFixture devpanel(args);
        const auto answer = devpanel.request("POST", "/api/devices/pair", pairBody("LEVEL"), false);
        ASSERT_EQ(answer.status, 200) << answer.body;
        auto body = answer.json().as_object();
        body.erase("token");
        body.erase("deviceId");
        EXPECT_EQ(body, c.expected) << c.args[1];
    }
}

// A code is not used up by one pairing: pairing twice with it yields two distinct tokens and ids,
// and two listed devices.
TEST(DevpanelPair, ACodeServesSeveralDevicesEachWithItsOwnToken) {
    DevpanelFixture devpanel({"--code", "MULTI"});
    const auto first = devpanel.request("POST", "/api/devices/pair", pairBody("MULTI"), false).json();
    const auto second = devpanel.request("POST", "/api/devices/pair", pairBody("MULTI"), false).json();
    EXPECT_NE(first.at("token"), second.at("token"));
    EXPECT_NE(first.at("deviceId"), second.at("deviceId"));
    EXPECT_EQ(devpanel.devices().size(), 2u);
}

// After pairing with level auto, the returned token upgrades the device socket (101). The welcome
// echoes the paired id and level, with the hard floor at its default of on.
TEST(DevpanelPair, APairedTokenOpensTheDeviceSocket) {
    DevpanelFixture devpanel({"--code", "OPEN", "--level", "auto"});
    const auto paired = devpanel.request("POST", "/api/devices/pair", pairBody("OPEN"), false).json();
    TestDevice device(devpanel.port());
    ASSERT_EQ(device.connect(json::value_to<std::string>(paired.at("token"))), 101);
    const auto welcome = device.readUntil("welcome");
    EXPECT_EQ(
        welcome,
        (json::object{
            {"t", "welcome"}, {"deviceId", paired.at("deviceId")}, {"level", "auto"}, {"hardFloor", true}}));
    // This device never sent a hello, so the listed name, platform and arch come from the pair
    // body.
    const auto listed = devpanel.device(json::value_to<std::string>(paired.at("deviceId")));
    EXPECT_EQ(listed.at("name"), "laptop");
    EXPECT_EQ(listed.at("platform"), "linux");
    EXPECT_EQ(listed.at("arch"), "x64");
}

// The latest-version endpoint answers with an object holding exactly one version field.
TEST(DevpanelPair, LatestDesktopVersion) {
    DevpanelFixture devpanel;
    const auto answer = devpanel.request("GET", "/api/desktop/latest", "", false);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json(), (json::object{{"version", "0.1.0"}}));
}

// The first devpanel pairs one device, registers a second through the control surface and sets the
// first device's level, then stops. The file's permissions and content are checked only after that
// stop. A devpanel restarted with just the token file, and no code, must still accept both tokens
// and restore the changed level.
TEST(DevpanelPair, TheTokenFileKeepsDevicesAcrossRestartsWithoutTheTokens) {
    TempDir dir;
    const auto file = dir / "state" / "tokens.json";
    std::string token;
    std::string deviceId;
    {
        DevpanelFixture devpanel({"--code", "KEEP", "--token-file", file.string()});
        const auto paired = devpanel.request("POST", "/api/devices/pair", pairBody("KEEP"), false).json();
        token = json::value_to<std::string>(paired.at("token"));
        deviceId = json::value_to<std::string>(paired.at("deviceId"));
        devpanel.registerDevice("registered-token", "dev-registered");
        devpanel.setLevel(deviceId, "read", false);
        // Stopping inside the scope, with exit status 0 required, ensures the file is read only
        // after the process has ended.
        EXPECT_EQ(devpanel.stop(), 0);
    }
    // The file must be readable and writable by its owner only, and the "state" directory, which
    // did not exist before, must be owner-only as well.
    EXPECT_EQ(fileMode(file), 0600);
    EXPECT_EQ(fileMode(file.parent_path()), 0700);
    std::ifstream in(file);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    // The raw tokens, the paired one and the registered one, must not appear anywhere in the file.
    EXPECT_EQ(content.find(token), std::string::npos) << "the file must hold digests only";
    EXPECT_EQ(content.find("registered-token"), std::string::npos);

    DevpanelFixture restarted({"--token-file", file.string()});
    TestDevice paired(restarted.port());
    ASSERT_EQ(paired.connect(token), 101);
    EXPECT_EQ(
        paired.readUntil("welcome"),
        (json::object{{"t", "welcome"}, {"deviceId", deviceId}, {"level", "read"}, {"hardFloor", false}}));
    TestDevice registered(restarted.port());
    ASSERT_EQ(registered.connect("registered-token"), 101);
    EXPECT_EQ(registered.readUntil("welcome").at("deviceId"), "dev-registered");
}

}  // namespace
}  // namespace velkarin::testing

// The device WebSocket of the real velkarin-devpanel, driven through its control surface.
#include <gtest/gtest.h>

#include "devpanel_fixture.hpp"
#include "feed_helpers.hpp"
#include "test_device.hpp"

namespace velkarin::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// A devpanel without level (so welcomes carry only the device id) and one registered device.
class DevpanelSocket : public ::testing::Test {
  protected:
    // Every test starts with dev-a registered under token-a through the control surface.
    void SetUp() override { devpanel.registerDevice("token-a", "dev-a"); }

    //! Connects a device that has read its welcome.
    std::unique_ptr<TestDevice> connected(const std::string& token = "token-a") {
        // The helper returns a value, so it uses EXPECT; a failed upgrade then surfaces as a throw
        // from `readUntil`.
        auto device = std::make_unique<TestDevice>(devpanel.port());
        EXPECT_EQ(device->connect(token), 101);
        // The welcome is consumed here, so a later `read` sees the next message.
        device->readUntil("welcome");
        return device;
    }

    // With --level none, welcomes carry only "t" and deviceId, and the listing shows level as
    // null.
    DevpanelFixture devpanel{{"--level", "none"}};
};

// The empty-token case still sends "Bearer " with nothing after it, while nullopt sends no header
// at all; both must be refused with 401.
TEST_F(DevpanelSocket, UpgradeNeedsAKnownToken) {
    struct Case {
        std::string name;
        std::optional<std::string> token;
        int status;
    };
    const std::vector<Case> cases = {
        {"known token", "token-a", 101},
        {"wrong token", "token-b", 401},
        {"no authorization header", std::nullopt, 401},
        {"empty token", "", 401},
    };
    for (const auto& c : cases) {
        TestDevice device(devpanel.port());
        EXPECT_EQ(device.connect(c.token), c.status) << c.name;
    }
}

TEST_F(DevpanelSocket, WelcomeCarriesTheDeviceIdAndNoLevelWhenNoneIsSet) {
    TestDevice device(devpanel.port());
    ASSERT_EQ(device.connect("token-a"), 101);
    EXPECT_EQ(device.read(), (json::object{{"t", "welcome"}, {"deviceId", "dev-a"}}));
}

// The device sends a hello (seq 1), answers the control side's ping with a pong (seq 2), and
// `waitFor` returns the stored pong with its sequence number.
TEST_F(DevpanelSocket, SendAndWaitForRoundTrip) {
    auto device = connected();
    device->hello("masa");
    devpanel.send("dev-a", json::object{{"t", "ping"}});
    device->readUntil("ping");
    device->sendText(R"({"t":"pong"})");
    const auto pongs = devpanel.waitFor("dev-a", "pong");
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(pongs[0].message, (json::object{{"t", "pong"}}));
    EXPECT_EQ(pongs[0].seq, 2u);  // the hello came first

    // The listing reports one live connection, the latest hello's name, and no level.
    const auto listed = devpanel.device("dev-a");
    EXPECT_EQ(listed.at("connected"), true);
    EXPECT_EQ(listed.at("connections"), 1);
    EXPECT_EQ(listed.at("hello").at("name"), "masa");
    EXPECT_TRUE(listed.at("level").is_null());
}

// For results `waitFor` matches the third argument against "id", and for bot events against
// "runId"; the fifth argument excludes entries with seq at or below it.
TEST_F(DevpanelSocket, WaitForFiltersByTypeIdRunIdAndAfter) {
    auto device = connected();
    device->sendText(R"({"t":"result","id":"c1","ok":true})");
    device->sendText(R"({"t":"result","id":"c2","ok":false})");
    device->sendText(R"({"t":"result","id":"c1","ok":true,"again":true})");
    device->sendText(R"({"t":"bot_event","runId":"r1","type":"log","text":"x"})");

    // Messages arrive in order: once the last is there, all are.
    EXPECT_EQ(devpanel.waitFor("dev-a", "bot_event", "r1").size(), 1u);
    const auto c1 = devpanel.waitFor("dev-a", "result", "c1");
    ASSERT_EQ(c1.size(), 2u);
    EXPECT_EQ(c1[0].seq, 1u);
    EXPECT_EQ(c1[1].seq, 3u);
    EXPECT_EQ(c1[1].message.at("again"), true);
    EXPECT_EQ(devpanel.waitFor("dev-a", "result").size(), 3u);
    // With `after` at seq 3 and no newer c1 result, a 200 ms wait returns an empty list rather
    // than failing.
    EXPECT_TRUE(devpanel.waitFor("dev-a", "result", "c1", 200ms, c1.back().seq).empty());

    // A wait that starts before the message arrives returns it when it comes.
    device->sendText(R"({"t":"result","id":"c1","late":true})");
    // The `after` bound skips both earlier c1 results, so only the late one is returned.
    const auto late = devpanel.waitFor("dev-a", "result", "c1", 10s, c1.back().seq);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].message.at("late"), true);
}

// A text frame that is not JSON is stored as its raw string, while a binary frame holding JSON is
// parsed like text. Both take a sequence number, so next is 2.
TEST_F(DevpanelSocket, FramesThatAreNotJsonAreKeptAsTextAndBinaryJsonIsParsed) {
    auto device = connected();
    device->sendText("bu JSON değil");
    device->sendText(R"({"t":"pong","via":"binary"})", true);
    const auto pong = devpanel.waitFor("dev-a", "pong");
    ASSERT_EQ(pong.size(), 1u);
    EXPECT_EQ(pong[0].message.at("via"), "binary");
    const auto all = devpanel.request("GET", "/control/messages?deviceId=dev-a").json();
    EXPECT_EQ(all.at("messages").at(0).at("message"), "bu JSON değil");
    EXPECT_EQ(all.at("next"), 2);
}

// No device is connected in this test. So a known id gets 409 on send, and an unknown id gets 404
// for both send and the message list.
TEST_F(DevpanelSocket, SendNeedsAConnectedKnownDevice) {
    const std::string message = R"({"t":"ping"})";
    auto answer = devpanel.request("POST", "/control/send", R"({"deviceId":"dev-a","message":{"t":"ping"}})");
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.json().at("error"), "Cihaz şu anda bağlı değil.");
    answer = devpanel.request("POST", "/control/send", R"({"deviceId":"dev-zzz","message":{"t":"ping"}})");
    EXPECT_EQ(answer.status, 404);
    answer = devpanel.request("GET", "/control/messages?deviceId=dev-zzz");
    EXPECT_EQ(answer.status, 404);
}

// A JSON string given as the message is written as the frame's text, not as a quoted JSON string,
// so the device parses it into an object.
TEST_F(DevpanelSocket, AStringMessageIsSentAsItIs) {
    auto device = connected();
    devpanel.send("dev-a", json::string(R"({"t":"ping","raw":1})"));
    EXPECT_EQ(device->read(), (json::object{{"t", "ping"}, {"raw", 1}}));
}

// After `refuse(status, 2)` the next two upgrades fail with that status, and the third succeeds.
// Refused attempts are not counted, so two rounds leave two connections.
TEST_F(DevpanelSocket, RefusedUpgradesGetTheGivenStatusThenUpgradesResume) {
    for (const int status : {502, 401}) {
        devpanel.refuse(status, 2);
        for (int i = 0; i < 2; ++i) {
            TestDevice device(devpanel.port());
            EXPECT_EQ(device.connect("token-a"), status);
        }
        TestDevice device(devpanel.port());
        EXPECT_EQ(device.connect("token-a"), 101);
    }
    EXPECT_EQ(devpanel.device("dev-a").at("connections"), 2);
}

// A custom close code and reason reach the device. The feed's disconnected entry carries the code,
// and a second close gets 409 because nothing is connected.
TEST_F(DevpanelSocket, CloseSendsTheGivenCodeAndReason) {
    auto device = connected();
    devpanel.close("dev-a", 4001, "yetkisiz");
    EXPECT_EQ(device->waitForEnd(), 4001);
    EXPECT_EQ(device->closeReason(), "yetkisiz");
    const auto ended = waitForFeedEntry(devpanel, "disconnected", "dev-a");
    EXPECT_EQ(ended.at("code"), 4001);
    EXPECT_EQ(devpanel.device("dev-a").at("connected"), false);
    EXPECT_EQ(devpanel.request("POST", "/control/close", R"({"deviceId":"dev-a"})").status, 409);
}

// The last argument asks for a drop: the connection ends without a close frame, which the device
// reports as 1006.
TEST_F(DevpanelSocket, DropEndsTheConnectionWithoutACloseFrame) {
    auto device = connected();
    devpanel.close("dev-a", 1000, "", true);
    EXPECT_EQ(device->waitForEnd(), 1006);
    waitForFeedEntry(devpanel, "disconnected", "dev-a");
    EXPECT_EQ(devpanel.device("dev-a").at("connected"), false);
}

// 1005 and 1006 are reserved codes that must not go in a close frame, 999 and 5000 lie outside
// 1000–4999, and "4001" is a string, not a number. Each gets 400, and the connection stays up.
TEST_F(DevpanelSocket, CloseRejectsCodesThatMayNotBeSent) {
    auto device = connected();
    for (const char* code : {"1005", "1006", "999", "5000", "\"4001\""}) {
        const auto answer = devpanel.request("POST", "/control/close",
                                             std::string(R"({"deviceId":"dev-a","code":)") + code + "}");
        EXPECT_EQ(answer.status, 400) << code;
    }
    EXPECT_EQ(devpanel.device("dev-a").at("connected"), true);
}

// Each `setLevel` on a connected device sends it a config message; clearing both values sends a
// config with only "t". A connection made afterwards gets the last level in its welcome.
TEST_F(DevpanelSocket, LevelGoesOutAsConfigAndIntoLaterWelcomes) {
    auto device = connected();
    devpanel.setLevel("dev-a", "auto", false);
    EXPECT_EQ(device->readUntil("config"),
              (json::object{{"t", "config"}, {"level", "auto"}, {"hardFloor", false}}));
    devpanel.setLevel("dev-a", std::nullopt, std::nullopt);
    EXPECT_EQ(device->readUntil("config"), (json::object{{"t", "config"}}));
    devpanel.setLevel("dev-a", "read", true);
    device->readUntil("config");

    TestDevice again(devpanel.port());
    ASSERT_EQ(again.connect("token-a"), 101);
    EXPECT_EQ(
        again.read(),
        (json::object{{"t", "welcome"}, {"deviceId", "dev-a"}, {"level", "read"}, {"hardFloor", true}}));
}

// The control side sends only to the newest connection, yet messages from the older one still
// count for dev-a, and both are counted. After the close, the test expects the device to be listed
// as not connected.
TEST_F(DevpanelSocket, TheNewestConnectionIsCurrent) {
    auto first = connected();
    auto second = connected();
    devpanel.send("dev-a", json::object{{"t", "ping"}, {"n", 2}});
    EXPECT_EQ(second->read().at("n"), 2);
    // The older connection stays open and what it sends is still the device's.
    first->sendText(R"({"t":"pong","from":"first"})");
    EXPECT_EQ(devpanel.waitFor("dev-a", "pong").at(0).message.at("from"), "first");
    EXPECT_EQ(devpanel.device("dev-a").at("connections"), 2);

    second->sendText(R"({"t":"bye"})");
    devpanel.close("dev-a", 1000, "");
    EXPECT_EQ(second->waitForEnd(), 1000);
    waitForFeedEntry(devpanel, "disconnected", "dev-a");
    EXPECT_EQ(devpanel.device("dev-a").at("connected"), false);
}

// 20 MiB is 20,971,520 bytes, well under the device's 200 MiB read limit. Both directions use
// 60-second waits.
TEST_F(DevpanelSocket, ATwentyMebibyteMessageArrivesWhole) {
    auto device = connected();
    const std::string data(20 * 1024 * 1024, 'x');
    device->sendText(json::serialize(json::object{{"t", "mirror_blob"}, {"id", "big"}, {"data", data}}));
    const auto found = devpanel.waitFor("dev-a", "mirror_blob", "big", 60s);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message.at("data").as_string().size(), data.size());
    EXPECT_EQ(found[0].message.at("data"), data.c_str());

    // The page's feed shows such a message as a preview only.
    const auto feed = devpanel.request("GET", "/control/events").json();
    // This is the only incoming message after the welcome, so the one "in" entry decides
    // `previewed`.
    bool previewed = false;
    for (const auto& entry : feed.at("events").as_array()) {
        if (entry.at("kind") == "in") {
            previewed = entry.as_object().contains("preview") && !entry.as_object().contains("message");
            // The byte count covers the whole JSON message, so it exceeds the data field alone.
            EXPECT_GT(entry.at("bytes").to_number<uint64_t>(), data.size());
        }
    }
    EXPECT_TRUE(previewed);

    // A large message from the control side reaches the device whole as well.
    devpanel.send("dev-a", json::object{{"t", "mirror"}, {"id", "down"}, {"data", data}});
    EXPECT_EQ(device->read(60s).at("data").as_string().size(), data.size());
}

// 10,001 messages are sent, and `after` 10000 returns just the last one. Only the newest 10,000
// are kept, so seq 1 is dropped and the oldest kept is seq 2 with n 2; sequence numbers keep
// counting past the trim.
TEST_F(DevpanelSocket, EachDeviceKeepsItsNewestTenThousandMessages) {
    auto device = connected();
    for (int i = 1; i <= 10001; ++i)
        device->sendText(R"({"t":"term_out","id":"t1","n":)" + std::to_string(i) + "}");
    const auto all = devpanel.waitFor("dev-a", "term_out", "t1", 10s, 10000);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].seq, 10001u);
    const auto kept = devpanel.waitFor("dev-a", "term_out");
    ASSERT_EQ(kept.size(), 10000u);
    EXPECT_EQ(kept.front().seq, 2u);
    EXPECT_EQ(kept.front().message.at("n"), 2);
    EXPECT_EQ(kept.back().message.at("n"), 10001);
}

// The feed holds five entries: registered (from SetUp), connected, then the welcome out, hello in
// and ping out. So next is 5.
TEST_F(DevpanelSocket, TheFeedShowsBothDirectionsAndConnectionChanges) {
    auto device = connected();
    device->hello();
    devpanel.send("dev-a", json::object{{"t", "ping"}});
    device->readUntil("ping");
    const auto feed = devpanel.request("GET", "/control/events?after=0").json();
    std::vector<std::string> kinds;
    for (const auto& entry : feed.at("events").as_array()) {
        std::string kind = json::value_to<std::string>(entry.at("kind"));
        if (const auto* message = entry.as_object().if_contains("message")) {
            kind += ":" + json::value_to<std::string>(message->at("t"));
        }
        kinds.push_back(kind);
    }
    // The welcome may go out before or after the hello comes in.
    std::sort(kinds.begin() + 2, kinds.end());
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"registered", "connected", "in:hello", "out:ping", "out:welcome"}));
    EXPECT_EQ(feed.at("next"), 5);
}

}  // namespace
}  // namespace velkarin::testing

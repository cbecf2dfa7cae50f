// Starting and stopping the real velkarin-devpanel: the ready line, the command line, signals.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include "devpanel_fixture.hpp"
#include "test_device.hpp"
#include "test_support.hpp"

namespace velkarin::testing {
namespace {

namespace json = boost::json;

std::string text(const json::value& v) {
    return json::value_to<std::string>(v);
}

// Ten seconds bounds runs that are expected to exit almost at once.
ProcessOptions quick() {
    ProcessOptions options;
    options.timeout = std::chrono::seconds(10);
    return options;
}

TEST(DevpanelStart, PrintsOneReadyLineWithAddressCodeAndControlToken) {
    DevpanelFixture devpanel;
    const auto& ready = devpanel.readyLine();
    std::vector<std::string> keys;
    for (const auto& kv : ready) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"msg", "url", "code", "control", "page"}));
    EXPECT_EQ(text(ready.at("msg")), "devpanel hazır");
    EXPECT_TRUE(std::regex_match(devpanel.url(), std::regex(R"(http://127\.0\.0\.1:[0-9]+)")))
        << devpanel.url();
    EXPECT_NE(devpanel.port(), 0);
    EXPECT_TRUE(std::regex_match(devpanel.code(), std::regex("[A-Z0-9]{8}"))) << devpanel.code();
    EXPECT_TRUE(std::regex_match(devpanel.controlToken(), std::regex("[0-9a-f]{64}")));
    EXPECT_EQ(text(ready.at("page")), devpanel.url() + "/#token=" + devpanel.controlToken());
}

// Two devpanels running at once must differ in code, control token and port.
TEST(DevpanelStart, EachStartHasItsOwnCodeAndControlToken) {
    DevpanelFixture a;
    DevpanelFixture b;
    EXPECT_NE(a.code(), b.code());
    EXPECT_NE(a.controlToken(), b.controlToken());
    EXPECT_NE(a.port(), b.port());
}

// A given code is taken verbatim even though it does not match the generated format, and the name
// localhost is accepted as the host.
TEST(DevpanelStart, GivenCodeAndLocalhost) {
    DevpanelFixture devpanel({"--code", "KOD-42", "--host", "localhost"});
    EXPECT_EQ(devpanel.code(), "KOD-42");
    EXPECT_EQ(devpanel.url(), "http://localhost:" + std::to_string(devpanel.port()));
}

// Each bad command line must exit with status 2, print the expected text on stderr and nothing on
// stdout. The cases cover non-loopback hosts (including a hostname), out-of-range or non-numeric
// ports, a code with a space, an unknown option and a missing value.
TEST(DevpanelStart, RefusesWrongCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--host", "0.0.0.0"}, "--host yalnız yerel döngü adresi olabilir"},
        {{"--host", "192.168.1.10"}, "--host yalnız yerel döngü adresi olabilir"},
        {{"--host", "example.com"}, "--host yalnız yerel döngü adresi olabilir"},
        {{"--port", "70000"}, "--port 0 ile 65535"},
        {{"--port", "12x"}, "--port 0 ile 65535"},
        {{"--level", "root"}, "--level read, approve, auto ya da none"},
        {{"--hard-floor", "yes"}, "--hard-floor on ya da off"},
        {{"--code", "a b"}, "--code 1 ile 64"},
        {{"--colour", "red"}, "Bilinmeyen seçenek: --colour"},
        {{"--port"}, "--port için bir değer gerekli."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{builtProgram("velkarin-devpanel")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = runProcess(argv, quick());
        EXPECT_EQ(result.exitCode, 2) << c.args[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << c.args[0];
    }
}

// An unparsable token file ends the start with status 1, unlike the status 2 for bad arguments,
// and leaves the file's content unchanged.
TEST(DevpanelStart, AnUnreadableTokenFileStopsTheStartAndIsKept) {
    TempDir dir;
    const auto file = dir.write("tokens.json", "{not json");
    const auto result =
        runProcess({builtProgram("velkarin-devpanel"), "--token-file", file.string()}, quick());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Anahtar dosyası okunamadı"), std::string::npos) << result.err;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{not json");
}

// SIGTERM arrives while a device is connected and a long poll is waiting. The devpanel must exit 0
// within 10 seconds, send the device close code 1001, end the poll, and log its closing line.
TEST(DevpanelStart, SigtermEndsCleanlyWhileADeviceIsConnectedAndAPollWaits) {
    DevpanelFixture devpanel;
    devpanel.registerDevice("token-a", "dev-a");
    TestDevice device(devpanel.port());
    ASSERT_EQ(device.connect("token-a"), 101);
    device.readUntil("welcome");
    // `after` 1000 lies beyond every existing feed entry, so the poll can only wait, for up to 60
    // seconds.
    auto poll = std::async(std::launch::async, [&] {
        return devpanel.request("GET", "/control/events?after=1000&timeoutMs=60000").status;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the poll reach its wait

    // The read for the close frame starts before the stop. Its 15-second limit exceeds the
    // 10-second bound on stopping, so a slow stop fails the timing check instead of this wait.
    auto end = std::async(std::launch::async, [&] { return device.waitForEnd(std::chrono::seconds(15)); });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(devpanel.stop(), 0) << devpanel.output();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(end.get(), 1001);
    const int pollStatus = [&] {
        try {
            return poll.get();
        } catch (const std::exception&) {
            return -1;  // the connection was closed before the answer: also an end of the wait
        }
    }();
    EXPECT_TRUE(pollStatus == 200 || pollStatus == -1) << pollStatus;
    EXPECT_NE(devpanel.output().find("\"msg\":\"devpanel kapandı\""), std::string::npos);
}

}  // namespace
}  // namespace velkarin::testing

// The desktop end to end, as a person and the office meet it: the real velkarin-desktop under a
// private Xvfb is paired through its pair page (driven by WebKitWebDriver) against the devpanel and
// starts the real node with its bridge; the panel's `call desktop_act` clicks into a recording test
// window with the agent's cursor overlay showing, `call screenshot` returns the screen, and the
// tray's pause stops the node (the overlay goes) while resume brings it back.
#include <gtest/gtest.h>

#include "../e2e/node_fixture.hpp"
#include "devpanel_fixture.hpp"
#include "gtk_session.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "x11_support.hpp"

namespace velkarin::desktop {
namespace {

namespace json = common::json;
using testing::RecordingWindow;
using testing::WebDriver;
using velkarin::testing::BackgroundProcess;
using velkarin::testing::call;
using velkarin::testing::DevpanelFixture;

bool device_connected(DevpanelFixture& panel, const std::string& device) {
    for (const auto& d : panel.devices())
        if (d.as_object().at("deviceId").as_string() == device) return d.as_object().at("connected").as_bool();
    return false;
}

TEST(DesktopEndToEnd, PairActScreenshotPauseResume) {
    testing::Xvfb x;
    testing::SessionBus bus;
    DevpanelFixture panel({"--code", "ABCD-EFGH", "--level", "auto"});
    velkarin::testing::TempDir home;
    auto env = testing::desktop_env(home.path(), x.display(), bus.address);
    env["VELKARIN_DEFAULT_PANEL_URL"] = panel.url();
    WebDriver wd(velkarin::testing::builtProgram("velkarin-desktop"), env);

    // Pairing through the pair page, as a person fills it.
    ASSERT_TRUE(wd.wait([&] { return wd.url() == "velkarin://localhost/pair.html"; }))
        << wd.url() << wd.log();
    wd.click(wd.find("#code-section summary"));
    const std::string server = wd.find("#panel-url");
    wd.clear(server);
    wd.type(server, panel.url());
    wd.type(wd.find("#code"), "ABCD-EFGH");
    wd.click(wd.find("#pair"));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == panel.url() + "/app"; })) << wd.url() << "\n" << wd.log();
    const auto saved =
        common::parseJson(*common::readWholeFile(home / "config/app.velkarin.desktop/ayarlar.json"));
    ASSERT_TRUE(saved);
    const std::string device(saved->at("device_id").as_string());
    ASSERT_TRUE(wd.wait([&] { return device_connected(panel, device); }, std::chrono::seconds(60)))
        << wd.log();

    // The test window goes above the shell's window (there is no window manager to raise it).
    RecordingWindow window(x, "uçtan uca", 1100, 650, 420, 300, "#33aa66");
    const auto request = [&](const json::object& message, const std::string& id) {
        panel.send(device, message);
        auto got = panel.waitFor(device, "result", id, std::chrono::seconds(30));
        return got.empty() ? json::object{} : got.front().message.as_object();
    };
    const auto overlays = [&] { return testing::windows_titled(x, wd.desktop_pid(), "Velkarin İmleç"); };

    // The panel's click lands in the window, with the agent's cursor shown beside the point.
    auto act = request(
        call("d1", "desktop_act", {{"type", "click"}, {"x", 1250}, {"y", 800}, {"agentId", "ayse"}}), "d1");
    ASSERT_EQ(act["ok"], json::value(true)) << json::serialize(act) << "\n" << wd.log();
    ASSERT_TRUE(window.wait_events(1)) << wd.log();
    EXPECT_EQ(window.events().at(0).at("x").as_int64(), 1250);
    EXPECT_EQ(window.events().at(0).at("y").as_int64(), 800);
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            const auto found = overlays();
            return found.size() == 1 && found[0].viewable && found[0].x == 1264 && found[0].y == 814;
        },
        std::chrono::seconds(30)))
        << wd.log();

    // The screen comes back as a PNG.
    auto shot = request(call("d2", "screenshot", {}), "d2");
    ASSERT_EQ(shot["ok"], json::value(true)) << json::serialize(shot);
    EXPECT_EQ(shot.at("data").at("mimeType"), "image/png");
    EXPECT_EQ(shot.at("data").at("width").to_number<int64_t>(), 1600);
    EXPECT_TRUE(shot.at("data").at("dataBase64").as_string().starts_with("iVBORw0KGgo"));

    // Pause from the tray: the node goes and the overlay is hidden; resume brings the node back.
    ASSERT_TRUE(testing::click_tray_entry(bus.address, wd.desktop_pid(), "toggle_pause")) << wd.log();
    ASSERT_TRUE(wd.wait([&] { return !device_connected(panel, device); }, std::chrono::seconds(30)))
        << wd.log();
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            const auto found = overlays();
            return found.size() == 1 && !found[0].viewable;
        },
        std::chrono::seconds(30)));
    ASSERT_TRUE(testing::click_tray_entry(bus.address, wd.desktop_pid(), "toggle_pause")) << wd.log();
    ASSERT_TRUE(wd.wait([&] { return device_connected(panel, device); }, std::chrono::seconds(60)))
        << wd.log();
    auto again = request(call("d3", "desktop_act", {{"type", "click"}, {"x", 1150}, {"y", 700}}), "d3");
    ASSERT_EQ(again["ok"], json::value(true)) << json::serialize(again);
    ASSERT_TRUE(window.wait_events(2));
    EXPECT_EQ(window.events().at(1).at("x").as_int64(), 1150);
}

}  // namespace
}  // namespace velkarin::desktop

// The real velkarin-desktop's tray, driven through its own menu items on the session bus as a tray
// host does: pause kills the node and resume restarts it, allowing the terminal restarts the node
// with it, re-pair shows the pairing page, quit kills the node and ends with status 0.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "background_process.hpp"
#include "desktop_support.hpp"
#include "devpanel_fixture.hpp"
#include "gtk_session.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {
namespace {

using velkarin::testing::BackgroundProcess;

// The node process the desktop runs (its child running velkarin-node), or 0.
pid_t node_of(pid_t desktop) {
    std::ifstream children("/proc/" + std::to_string(desktop) + "/task/" + std::to_string(desktop) +
                           "/children");
    pid_t child = 0;
    while (children >> child) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)), {});
        if (text.find("velkarin-node") != std::string::npos) return child;
    }
    return 0;
}

bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

TEST(Tray, EntriesDrivenThroughTheMenuOnTheBus) {
    testing::Xvfb display;
    testing::SessionBus bus;
    velkarin::testing::DevpanelFixture panel;
    panel.registerDevice("tray-token", "dev_tray");
    velkarin::testing::TempDir home;
    const auto settings = home / "config/app.velkarin.desktop";
    home.write("config/app.velkarin.desktop/ayarlar.json",
               R"({"panel_url":")" + panel.url() + R"(","device_id":"dev_tray","token":"tray-token"})");
    BackgroundProcess desktop({velkarin::testing::builtProgram("velkarin-desktop")},
                              {.env = testing::desktop_env(home.path(), display.display(), bus.address)});
    const auto log = [&] { return desktop.err(); };
    ASSERT_TRUE(
        BackgroundProcess::waitUntil([&] { return node_of(desktop.pid()) != 0; }, std::chrono::seconds(60)))
        << log();
    EXPECT_NE(log().find(R"("msg":"tray ready","host":"xembed")"), std::string::npos) << log();
    const auto click = [&](const std::string& id) {
        ASSERT_TRUE(testing::click_tray_entry(bus.address, desktop.pid(), id)) << id << "\n" << log();
    };

    // Pause: the node is killed; resume: a new one runs.
    const pid_t first = node_of(desktop.pid());
    click("toggle_pause");
    ASSERT_TRUE(BackgroundProcess::waitUntil([&] { return !alive(first) && node_of(desktop.pid()) == 0; },
                                             std::chrono::seconds(30)))
        << log();
    click("toggle_pause");
    ASSERT_TRUE(
        BackgroundProcess::waitUntil([&] { return node_of(desktop.pid()) != 0; }, std::chrono::seconds(30)));
    const pid_t second = node_of(desktop.pid());
    EXPECT_NE(second, first);

    // Allow the terminal: saved, and the node restarted with it in its settings.
    click("terminal");
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            const pid_t now = node_of(desktop.pid());
            return now != 0 && now != second;
        },
        std::chrono::seconds(30)));
    const auto node_settings =
        common::parseJson(*common::readWholeFile(settings / "dugum.json"))->as_object();
    EXPECT_EQ(node_settings.at("allowTerminal"), common::json::value(true));

    // Re-pair: the pairing page, nothing stopped.
    const pid_t third = node_of(desktop.pid());
    click("repair");
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            return log().find(
                       R"("msg":"page loaded","window":"main","url":"velkarin://localhost/pair.html")") !=
                   std::string::npos;
        },
        std::chrono::seconds(30)))
        << log();
    EXPECT_EQ(node_of(desktop.pid()), third);

    // Quit: the node killed, status 0.
    click("quit");
    const auto code = desktop.wait(std::chrono::seconds(30));
    ASSERT_TRUE(code) << log();
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(BackgroundProcess::waitUntil([&] { return !alive(third); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace velkarin::desktop

// The real velkarin-desktop under a private Xvfb, reached through its bridge as the node reaches it:
// a stand-in node program records the bridge address and token it is given; actions sent with them
// land in a recording test window, the cursor overlay appears once at its computed place and lets
// clicks through, and a screenshot comes back as a PNG of the screen.
#include <gtest/gtest.h>

#include <sstream>

#include "cu_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "x11_support.hpp"

namespace velkarin::desktop {
namespace {

using testing::RecordingWindow;
using testing::talk;
using testing::Xvfb;
using velkarin::testing::BackgroundProcess;
using velkarin::testing::TempDir;

std::string env_value(const std::string& env, const std::string& name) {
    std::istringstream lines(env);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with(name + "=")) return line.substr(name.size() + 1);
    return {};
}

TEST(DesktopBridge, ActionsOverlayAndScreenshotThroughTheRealProgram) {
    Xvfb x;

    // The program beside a stand-in node that records its environment and lives as long as the shell.
    TempDir dir;
    const auto app = dir / "app";
    std::filesystem::create_directories(app / "runner");
    std::filesystem::copy_file(velkarin::testing::builtProgram("velkarin-desktop"), app / "velkarin-desktop");
    std::filesystem::permissions(app / "velkarin-desktop", std::filesystem::perms::owner_all);
    const auto env_file = dir / "node-env.txt";
    dir.write("app/runner/velkarin-node",
              "#!/bin/sh\nenv > '" + env_file.string() + ".part' && mv '" + env_file.string() + ".part' '" +
                  env_file.string() + "'\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.2; done\n",
              0755);
    dir.write("config/app.velkarin.desktop/ayarlar.json",
              R"({"panel_url":"http://127.0.0.1:9","device_id":"d","token":"t"})", 0600);
    std::filesystem::permissions(dir / "config/app.velkarin.desktop", std::filesystem::perms::owner_all);

    BackgroundProcess desktop({(app / "velkarin-desktop").string()},
                              {.env = {{"DISPLAY", x.display()},
                                       {"WAYLAND_DISPLAY", std::nullopt},
                                       {"HOME", dir.path().string()},
                                       {"XDG_CONFIG_HOME", (dir / "config").string()},
                                       {"XDG_RUNTIME_DIR", dir.path().string()},
                                       {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                       {"NO_AT_BRIDGE", "1"},
                                       {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"}}});
    ASSERT_TRUE(BackgroundProcess::waitUntil([&] { return std::filesystem::exists(env_file); },
                                             std::chrono::seconds(60)))
        << desktop.err();
    // The test window goes above the shell's main window (there is no window manager to raise it).
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] { return desktop.err().find(R"("msg":"window shown","window":"main")") != std::string::npos; },
        std::chrono::seconds(60)))
        << desktop.err();
    RecordingWindow window(x, "hedef", 100, 100, 700, 500, "#00aa00");
    const std::string env = *common::readWholeFile(env_file);
    const std::string url = env_value(env, "VELKARIN_DESKTOP_BRIDGE_URL");
    const std::string token = env_value(env, "VELKARIN_DESKTOP_BRIDGE_TOKEN");
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << env;
    ASSERT_EQ(token.size(), 64u);
    const auto port = static_cast<unsigned short>(std::stoi(url.substr(url.rfind(':') + 1)));
    const auto act = [&](const std::string& body) {
        return talk(port, "POST /desktop_act HTTP/1.1\r\nAuthorization: Bearer " + token +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };

    const auto overlays = [&] { return testing::windows_titled(x, desktop.pid(), "Velkarin İmleç"); };
    EXPECT_TRUE(overlays().empty());

    // A move puts the overlay at the point plus 14 and shows it.
    const auto moved = act(R"({"type":"move","x":200,"y":150,"agentId":"ayse"})");
    ASSERT_EQ(moved.body(), R"({"ok":true,"action":"move","x":200,"y":150})") << moved.bytes;
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            const auto found = overlays();
            if (found.size() != 1) return false;
            return found[0].viewable && found[0].x == 214 && found[0].y == 164;
        },
        std::chrono::seconds(30)))
        << desktop.err();
    const auto g = overlays().at(0);
    EXPECT_EQ(g.width, 260);
    EXPECT_EQ(g.height, 52);

    // A click on the overlay reaches the window beneath it.
    const auto xdotool =
        common::findOnPath("xdotool", common::currentEnvironment(), "linux").value_or("xdotool");
    auto through = velkarin::testing::runProcess({xdotool, "mousemove", "230", "180", "click", "1"},
                                                 {.env = {{"DISPLAY", x.display()}}});
    ASSERT_EQ(through.exitCode, 0) << through.err;
    ASSERT_TRUE(window.wait_events(1));
    EXPECT_EQ(window.events()[0].at("x").as_int64(), 230);
    EXPECT_EQ(window.events()[0].at("y").as_int64(), 180);

    // A click through the bridge lands at its point; the same overlay window follows it.
    const auto clicked = act(R"({"type":"click","x":400,"y":300})");
    ASSERT_EQ(clicked.status(), 200u) << clicked.bytes;
    ASSERT_TRUE(window.wait_events(2));
    EXPECT_EQ(window.events()[1].at("x").as_int64(), 400);
    EXPECT_EQ(window.events()[1].at("y").as_int64(), 300);
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            const auto found = overlays();
            return found.size() == 1 && found[0].x == 414 && found[0].y == 314;
        },
        std::chrono::seconds(30)));

    // Hiding keeps the one window, unmapped.
    ASSERT_EQ(act(R"({"type":"cursor_hide"})").status(), 200u);
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            const auto found = overlays();
            return found.size() == 1 && !found[0].viewable;
        },
        std::chrono::seconds(30)));

    // The screenshot is the whole screen as a PNG.
    const auto shot = talk(port, "POST /screenshot HTTP/1.1\r\nAuthorization: Bearer " + token +
                                     "\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_EQ(shot.status(), 200u) << shot.bytes.substr(0, 300);
    auto payload = common::parseJson(shot.body());
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->at("mimeType"), "image/png");
    EXPECT_EQ(payload->at("width"), 1600);
    EXPECT_EQ(payload->at("height"), 1000);
    EXPECT_TRUE(payload->at("dataBase64").as_string().starts_with("iVBORw0KGgo"));
}

}  // namespace
}  // namespace velkarin::desktop

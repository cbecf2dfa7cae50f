// The whole path of a desktop action: the devpanel sends `call desktop_act` to the real device
// node, the node posts it to the desktop's loopback bridge (served here in-process with the real
// X11 backend on a private Xvfb), and xdotool's click lands in a recording test window; a
// `call screenshot` comes back the same way as a PNG of the whole screen.
#include <gtest/gtest.h>

#include "../e2e/node_fixture.hpp"
#include "computer_use/bridge_server.hpp"
#include "computer_use/platform_driver/x11_backend.hpp"
#include "cu_support.hpp"
#include "velkarin/common/base64.hpp"
#include "x11_support.hpp"

namespace velkarin::desktop {
namespace {

namespace json = common::json;
using testing::RecordingOverlay;
using testing::RecordingWindow;
using testing::Xvfb;
using velkarin::testing::NodeAgainstDevpanel;

using velkarin::testing::call;

//! The real bridge on the X11 backend of `x`, with thread pools of its own.
struct X11Bridge {
    explicit X11Bridge(const Xvfb& x) {
        auto cu = std::make_shared<ComputerUse>(ComputerUse{
            std::make_shared<platform_driver::X11Backend>(x.env()), std::make_shared<RecordingOverlay>()});
        auto started = start_bridge_server(runtime.get_executor(), blocking.get_executor(), cu);
        if (!started) throw std::runtime_error("bridge did not start: " + started.message());
        info = *started;
    }
    ~X11Bridge() {
        runtime.stop();
        runtime.join();
        blocking.join();
    }

    asio::thread_pool runtime{2};
    asio::thread_pool blocking{2};
    BridgeInfo info;
};

std::string decode(std::string_view text) {
    const auto size = common::base64DecodedSize(text);
    if (!size) return {};
    std::string bytes(*size, '\0');
    if (!common::base64DecodeInto(text, bytes.data(), bytes.size())) return {};
    return bytes;
}

uint32_t big_endian_32(std::string_view bytes) {
    uint32_t v = 0;
    for (unsigned char c : bytes.substr(0, 4)) v = (v << 8) | c;
    return v;
}

TEST(NodeEndToEnd, PanelClickLandsInTheWindowAndScreenshotComesBack) {
    Xvfb x("1600x1000x24");
    RecordingWindow window(x, "uçtan uca", 120, 90, 420, 280, "#33aa66");
    X11Bridge bridge(x);

    NodeAgainstDevpanel env({"--level", "auto"});
    env.start({}, {{"VELKARIN_DESKTOP_BRIDGE_URL", bridge.info.url},
                   {"VELKARIN_DESKTOP_BRIDGE_TOKEN", bridge.info.token}});
    env.hello();

    auto act =
        env.request(call("d1", "desktop_act", {{"type", "click"}, {"x", 333}, {"y", 222}}), "result", "d1");
    ASSERT_TRUE(act.at("ok").as_bool()) << act;
    EXPECT_EQ(act.at("data"), json::parse(R"({"ok":true,"action":"click","x":333,"y":222})"));
    ASSERT_TRUE(window.wait_events(1)) << env.node->out() << env.node->err();
    const auto click = window.events().at(0);
    EXPECT_EQ(click.at("kind"), "press");
    EXPECT_EQ(click.at("button").as_int64(), 1);
    EXPECT_EQ(click.at("x").as_int64(), 333);
    EXPECT_EQ(click.at("y").as_int64(), 222);

    auto shot = env.request(call("d2", "screenshot", {}), "result", "d2");
    ASSERT_TRUE(shot.at("ok").as_bool()) << shot;
    const auto& data = shot.at("data").as_object();
    EXPECT_EQ(data.at("mimeType"), "image/png");
    EXPECT_EQ(data.at("width").to_number<int64_t>(), 1600);
    EXPECT_EQ(data.at("height").to_number<int64_t>(), 1000);
    const std::string png = decode(data.at("dataBase64").as_string());
    ASSERT_GE(png.size(), 24u) << "the image does not decode";
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(big_endian_32(png.substr(16)), 1600u);
    EXPECT_EQ(big_endian_32(png.substr(20)), 1000u);

    // At "read" the node refuses the click itself; the screenshot, a reading action, still runs.
    env.panel.setLevel(NodeAgainstDevpanel::kDeviceId, "read", true);
    ASSERT_TRUE(env.node->waitForOutput("\"bağlı · Yalnız oku\""));
    auto refused =
        env.request(call("d3", "desktop_act", {{"type", "click"}, {"x", 300}, {"y", 200}}), "result", "d3");
    EXPECT_FALSE(refused.at("ok").as_bool()) << refused;
    EXPECT_EQ(refused.at("error"), "Bu cihaz yalnız okumaya açık.");
    auto again = env.request(call("d4", "screenshot", {}), "result", "d4");
    EXPECT_TRUE(again.at("ok").as_bool()) << again;
    EXPECT_EQ(window.events().size(), 1u);

    // The bridge's token never shows in the node's output.
    EXPECT_EQ(env.node->out().find(bridge.info.token), std::string::npos);
    EXPECT_EQ(env.node->err().find(bridge.info.token), std::string::npos);
}

}  // namespace
}  // namespace velkarin::desktop

#include <gtest/gtest.h>

#include "app/app_info.hpp"
#include "app/dirs.hpp"
#include "app/startup.hpp"
#include "app/urls.hpp"
#include "desktop_support.hpp"
#include "shell/fake_shell.hpp"
#include "shell/page_assets.hpp"
#include "supervision/runner.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::desktop {
namespace {

using testing::StateFixture;
using velkarin::testing::TempDir;

// Trailing slashes are dropped before "/app" is appended, so one, two or no slashes give the same
// result. A path prefix such as "/base/" is kept, and an empty base yields the bare path "/app".
TEST(AppUrl, TrailingSlashesGo) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://p.example.com", "https://p.example.com/app"},
        {"https://p.example.com/", "https://p.example.com/app"},
        {"https://p.example.com//", "https://p.example.com/app"},
        {"https://p.example.com/base/", "https://p.example.com/base/app"},
        {"", "/app"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(app_url(in), out);
}

// Judging by the cases, the inputs are platform, home and a config-folder override. Darwin ignores
// the override. Linux uses it only when it is absolute, so "relative" falls back to home's
// .config. With an empty home, both platforms fall back to ".".
TEST(Dirs, SettingsDirectoryPerPlatform) {
    EXPECT_EQ(settings_dir_for({"darwin", "/Users/u", "/ignored"}),
              "/Users/u/Library/Application Support/app.velkarin.desktop");
    EXPECT_EQ(settings_dir_for({"linux", "/home/u", ""}), "/home/u/.config/app.velkarin.desktop");
    EXPECT_EQ(settings_dir_for({"linux", "/home/u", "/x/cfg"}), "/x/cfg/app.velkarin.desktop");
    EXPECT_EQ(settings_dir_for({"linux", "/home/u", "relative"}), "/home/u/.config/app.velkarin.desktop");
    EXPECT_EQ(settings_dir_for({"linux", "", ""}), ".");
    EXPECT_EQ(settings_dir_for({"darwin", "", ""}), ".");
}

// The build-tree case is checked before any share folder exists. The prefix case is checked only
// after prefix/share/velkarin/runner is created, and then the binary in prefix/bin resolves to
// that share folder. A bare file name with no folder yields no result.
TEST(Dirs, ResourceFolderInTheBuildTreeAndUnderAPrefix) {
    TempDir dir;
    EXPECT_EQ(resource_dir_for(dir / "build/bin/velkarin-desktop"), dir / "build/bin");
    std::filesystem::create_directories(dir / "prefix/share/velkarin/runner");
    EXPECT_EQ(resource_dir_for(dir / "prefix/bin/velkarin-desktop"), dir / "prefix/share/velkarin");
    EXPECT_EQ(runner_in(dir / "prefix/share/velkarin"), dir / "prefix/share/velkarin/runner/velkarin-node");
    EXPECT_FALSE(resource_dir_for("velkarin-desktop"));
}

// Each listed page, script and image must come back with status 200. Its body must be byte-equal
// to its source under apps/desktop/pages, and it must carry the same policy built for the web
// domain.
TEST(Pages, ServedDecompressedWithThePolicy) {
    for (const std::string name : {"pair.html", "pair.js", "login.html", "login.js", "bots.html", "bots.js",
                                   "logo.png", "tray-on.png", "tray-off.png", "tray-paused.png"}) {
        const auto served = serve_asset("/" + name);
        ASSERT_EQ(served.status, 200u) << name;
        // The HTML pages carry the build's default panel address in place of the marker.
        std::string source =
            *common::readWholeFile(std::string(VELKARIN_SOURCE_DIR) + "/apps/desktop/pages/" + name);
        const std::string marker = "@VELKARIN_DEFAULT_PANEL_URL@";
        // Only the first marker occurrence is replaced before comparing.
        if (const auto at = source.find(marker); at != std::string::npos)
            source.replace(at, marker.size(), default_panel_url());
        EXPECT_EQ(served.body, source);
        EXPECT_EQ(served.content_security_policy, content_security_policy(web_domain()));
    }
    EXPECT_EQ(serve_asset("/pair.html").content_type, "text/html; charset=utf-8");
    // An unknown name and a path stepping out with ".." both give 404 rather than a file.
    EXPECT_EQ(serve_asset("/index.html").status, 404u);
    EXPECT_EQ(serve_asset("/../pair.html").status, 404u);
    // Input that is not a Brotli stream gives an empty result rather than data.
    EXPECT_FALSE(brotli_decompress("not brotli at all"));
}

TEST(Pages, PolicyNamesTheDomainAndLoopback) {
    EXPECT_EQ(
        content_security_policy("velkarin.test"),
        "default-src 'self' https://velkarin.test https://*.velkarin.test; "
        "connect-src 'self' https://velkarin.test https://*.velkarin.test wss://velkarin.test "
        "wss://*.velkarin.test http://127.0.0.1:* ws://127.0.0.1:* http://localhost:* ws://localhost:*; "
        "img-src 'self' data: blob: https:; style-src 'self' 'unsafe-inline'; "
        "script-src 'self' 'unsafe-inline'; font-src 'self' data:");
}

// dir, vault, pool, settings_dir and fast_timing come from StateFixture. The shell is built with
// the given window names, "main" by default, so an empty list gives a shell with no main window.
struct StartupFixture : StateFixture {
    explicit StartupFixture(std::vector<std::string> windows = {"main"}) : shell(std::move(windows)) {}
    // Calls setup with settings from the fixture's config folder and resources under dir/res. The
    // AppState is kept only on success, so later checks can read state; on failure state is left
    // as it was.
    common::Result<std::shared_ptr<AppState>> start(StartupHooks hooks = {}) {
        auto started = setup(shell, {.settings_dir = settings_dir(),
                                     .resource_dir = dir / "res",
                                     .vault = vault,
                                     .runtime = pool.get_executor(),
                                     .timing = fast_timing(),
                                     .hooks = std::move(hooks)});
        if (started) state = *started;
        return started;
    }
    // Writes cfg/ayarlar.json, the desktop settings file that becomes state->settings_path.
    void settings(const std::string& text) { dir.write("cfg/ayarlar.json", text); }
    // Places an executable script (mode 0755) at res/runner/velkarin-node, where setup's resource
    // folder leads. For example, "exec sleep 60" keeps a node alive for the whole test.
    void node(const std::string& body) {
        dir.write("res/runner/velkarin-node", "#!/bin/sh\n" + body + "\n", 0755);
    }
    FakeShell shell;
};

// With no settings file, main goes to the local pairing page, the status is "offline", no node
// runs and there is no bridge URL. The settings, node config and runner paths still come from the
// two folders.
TEST(Startup, FirstStartShowsThePairingPage) {
    StartupFixture f;
    f.node("exec sleep 60");
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.shell.window("main").navigations, std::vector<std::string>{"velkarin://localhost/pair.html"});
    EXPECT_EQ(f.status(), "offline");
    EXPECT_FALSE(sidecar_status(*f.state).running);
    EXPECT_EQ(f.state->settings_path, f.settings_dir() / "ayarlar.json");
    EXPECT_EQ(f.state->node_config_path, f.settings_dir() / "dugum.json");
    EXPECT_EQ(f.state->runner_path, f.dir / "res/runner/velkarin-node");
    EXPECT_FALSE(f.state->bridge_url);
}

// A panel address and a token without device_id are enough to open the panel (slash trimmed,
// "/app" appended), but not to start the node.
TEST(Startup, PairedWithoutDeviceIdOpensThePanelButNoNode) {
    StartupFixture f;
    f.node("exec sleep 60");
    f.settings(R"({"panel_url":"https://panel.example.com/","token":"t"})");
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.shell.window("main").navigations, std::vector<std::string>{"https://panel.example.com/app"});
    EXPECT_EQ(f.status(), "offline");
    EXPECT_FALSE(sidecar_status(*f.state).running);
}

// The start_bridge hook supplies a bridge URL and token. Both must reach the node's environment,
// which the env-dumping script writes to env.txt once it runs.
TEST(Startup, PairedStartsTheNodeWithTheBridge) {
    StartupFixture f;
    const auto env_file = f.dir / "env.txt";
    f.node(StateFixture::env_dumping_node(env_file));
    f.settings(R"({"panel_url":"http://127.0.0.1:9","device_id":"d","token":"t"})");
    StartupHooks hooks;
    hooks.start_bridge = [] {
        return common::Result<BridgeInfo>(BridgeInfo{"http://127.0.0.1:4444", "ab12"});
    };
    ASSERT_TRUE(f.start(hooks));
    EXPECT_EQ(f.status(), "online");
    // The node starts in the background, so env.txt may appear only after start has returned.
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(env_file); }));
    const auto env = *common::readWholeFile(env_file);
    EXPECT_NE(env.find("VELKARIN_DESKTOP_BRIDGE_URL=http://127.0.0.1:4444\n"), std::string::npos);
    EXPECT_NE(env.find("VELKARIN_DESKTOP_BRIDGE_TOKEN=ab12\n"), std::string::npos);
    // The plain token moved out of the settings file on the way.
    EXPECT_EQ(f.vault->tokens.at(f.settings_dir().string()), "t");
}

// With no start_bridge hook supplied, setup still succeeds, and the node runs with neither bridge
// variable set.
TEST(Startup, BridgeFailureIsNotAnError) {
    StartupFixture f;
    const auto env_file = f.dir / "env.txt";
    f.node(StateFixture::env_dumping_node(env_file));
    f.settings(R"({"panel_url":"http://127.0.0.1:9","device_id":"d","token":"t"})");
    ASSERT_TRUE(f.start());
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(env_file); }));
    EXPECT_EQ(common::readWholeFile(env_file)->find("VELKARIN_DESKTOP_BRIDGE"), std::string::npos);
}

// A close request on main hides the window instead of removing it, and the node keeps running.
TEST(Startup, CloseHidesAndTheNodeKeepsRunning) {
    StartupFixture f;
    f.node("exec sleep 60");
    f.settings(R"({"panel_url":"http://127.0.0.1:9","device_id":"d","token":"t"})");
    ASSERT_TRUE(f.start());
    f.shell.request_close("main");
    ASSERT_TRUE(f.shell.window_exists("main"));
    EXPECT_FALSE(f.shell.window("main").visible);
    EXPECT_TRUE(sidecar_status(*f.state).running);
}

// A failing build_tray hook ends setup, and its message becomes the error that start returns.
TEST(Startup, TrayFailureEndsSetup) {
    StartupFixture f;
    StartupHooks hooks;
    hooks.build_tray = [](const auto&) { return common::Status(common::fail("no tray")); };
    const auto started = f.start(hooks);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.message(), "no tray");
}

// Neither a missing main window nor an unparsable panel_url makes setup fail. In the second case
// main gets no navigation at all.
TEST(Startup, WithoutMainWindowOrWithAnUnparsableAddress) {
    StartupFixture f(std::vector<std::string>{});
    ASSERT_TRUE(f.start());
    StartupFixture g;
    g.settings(R"({"panel_url":"not an address","token":"t"})");
    ASSERT_TRUE(g.start());
    EXPECT_TRUE(g.shell.window("main").navigations.empty());
}

}  // namespace
}  // namespace velkarin::desktop

// The platforms' argument lists, and the macOS backend run for real against stand-in tools on PATH
// that record their arguments and exit as told.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "background_process.hpp"
#include "computer_use/platform_driver/mac_backend.hpp"
#include "computer_use/platform_driver/platform_driver.hpp"
#include "computer_use/platform_driver/screen_capture.hpp"
#include "computer_use/platform_driver/x11_backend.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::desktop::platform_driver {
namespace {

using velkarin::testing::TempDir;

TEST(MacArguments, Cliclick) {
    EXPECT_EQ(cliclick_argument(Pointer::Move, 0, 16384), "m:0,16384");
    EXPECT_EQ(cliclick_argument(Pointer::Click, 10, 20), "c:10,20");
    EXPECT_EQ(cliclick_argument(Pointer::DoubleClick, 1, 2), "dc:1,2");
    EXPECT_EQ(cliclick_argument(Pointer::RightClick, 3, 4), "rc:3,4");
}

TEST(MacArguments, KeystrokeScript) {
    EXPECT_EQ(applescript_escape(R"(a"b\c)"), R"(a\"b\\c)");
    EXPECT_EQ(applescript_escape(R"(\")"), R"(\\\")");
    EXPECT_EQ(osascript_keystroke_args("say \"hi\" \\ ğ"),
              (std::vector<std::string>{
                  "-e", R"(tell application "System Events" to keystroke "say \"hi\" \\ ğ")"}));
    EXPECT_EQ(screencapture_args("/tmp/x/velkarin-shot-1.png"),
              (std::vector<std::string>{"-x", "-t", "png", "/tmp/x/velkarin-shot-1.png"}));
}

TEST(X11Arguments, Xdotool) {
    EXPECT_EQ(xdotool_pointer_args(Pointer::Move, 5, 6), (std::vector<std::string>{"mousemove", "5", "6"}));
    EXPECT_EQ(xdotool_pointer_args(Pointer::Click, 5, 6),
              (std::vector<std::string>{"mousemove", "5", "6", "click", "1"}));
    EXPECT_EQ(xdotool_pointer_args(Pointer::DoubleClick, 5, 6),
              (std::vector<std::string>{"mousemove", "5", "6", "click", "--repeat", "2", "1"}));
    EXPECT_EQ(xdotool_pointer_args(Pointer::RightClick, 5, 6),
              (std::vector<std::string>{"mousemove", "5", "6", "click", "3"}));
}

TEST(X11Backend, WithoutAnXDisplay) {
    X11Backend wayland(common::EnvMap{{"WAYLAND_DISPLAY", "wayland-0"}, {"PATH", "/usr/bin:/bin"}});
    const std::string wayland_text =
        "Wayland oturumunda masaüstü eylemleri ve ekran görüntüsü desteklenmiyor (X11 gerekli)";
    EXPECT_EQ(wayland.pointer(Pointer::Click, 1, 1).message(), wayland_text);
    EXPECT_EQ(wayland.keystrokes(Keystrokes::Text, "a").message(), wayland_text);
    EXPECT_EQ(capture_screenshot(wayland).message(), wayland_text);
    X11Backend none(common::EnvMap{{"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(none.pointer(Pointer::Click, 1, 1).message(), "X11 ekranı bulunamadı (DISPLAY tanımlı değil)");
}

TEST(Base64, Encoder) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {std::string("\xff\xfe\xfd\x00", 4), "//79AA=="},
        {"hello world!", "aGVsbG8gd29ybGQh"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(encode_base64(in), out) << in;
    EXPECT_EQ(encode_base64(std::string(300, 'x')).size(), 400u);
}

// Stand-in macOS tools in a folder put first on PATH. Each writes its arguments, one per line, to
// <tool>.args and exits with the status in <tool>.status (0 when absent).
struct MacTools {
    TempDir dir;
    common::EnvMap env{{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}};

    void tool(const std::string& name, const std::string& extra = "") {
        dir.write("bin/" + name,
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / (name + ".args")).string() + "'\n" + extra +
                      "status=$(cat '" + (dir / (name + ".status")).string() +
                      "' 2>/dev/null || echo 0)\nexit $status\n",
                  0755);
    }
    void exit_with(const std::string& name, int status) {
        dir.write(name + ".status", std::to_string(status));
    }
    std::string args(const std::string& name) {
        auto text = common::readWholeFile(dir / (name + ".args"));
        return text ? *text : "(none)";
    }
};

TEST(MacBackend, PointerToolsAndMessages) {
    MacTools t;
    t.tool("cliclick");
    MacBackend mac(t.env);
    ASSERT_TRUE(mac.pointer(Pointer::DoubleClick, 12, 34));
    EXPECT_EQ(t.args("cliclick"), "dc:12,34\n");
    t.exit_with("cliclick", 1);
    EXPECT_EQ(mac.pointer(Pointer::Click, 1, 2).message(),
              "macOS tıklama izni (Accessibility) veya cliclick gerekli");
    EXPECT_EQ(mac.pointer(Pointer::DoubleClick, 1, 2).message(),
              "macOS çift tıklama izni (Accessibility) veya cliclick gerekli");
    t.exit_with("cliclick", 7);
    EXPECT_EQ(mac.pointer(Pointer::RightClick, 1, 2).message(),
              "macOS sağ tıklama izni (Accessibility) veya cliclick gerekli");
    // A failing move goes unnoticed through the driver.
    DesktopActionRequest move{.type = "move", .x = 1, .y = 2};
    EXPECT_TRUE(execute_os_action(mac, move));
    EXPECT_EQ(t.args("cliclick"), "m:1,2\n");

    MacBackend missing(common::EnvMap{{"PATH", (t.dir / "empty").string()}});
    const auto s = missing.pointer(Pointer::Click, 1, 2);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.message().starts_with("macOS Accessibility/cliclick hatası: ")) << s.message();
    EXPECT_TRUE(execute_os_action(missing, move));
}

TEST(MacBackend, KeystrokesAreTypedLiterally) {
    MacTools t;
    t.tool("osascript");
    MacBackend mac(t.env);
    ASSERT_TRUE(mac.keystrokes(Keystrokes::Text, R"(a "quoted" \ text ğ)"));
    EXPECT_EQ(t.args("osascript"),
              "-e\ntell application \"System Events\" to keystroke \"a \\\"quoted\\\" \\\\ text ğ\"\n");
    t.exit_with("osascript", 1);
    EXPECT_EQ(mac.keystrokes(Keystrokes::Text, "x").message(),
              "macOS klavye yazımı için Erişilebilirlik izni gerekli");
    EXPECT_EQ(mac.keystrokes(Keystrokes::Key, "x").message(),
              "macOS tuş gönderimi için Erişilebilirlik izni gerekli");
    MacBackend missing(common::EnvMap{{"PATH", (t.dir / "empty").string()}});
    EXPECT_TRUE(missing.keystrokes(Keystrokes::Key, "x").message().starts_with("osascript hatası: "));
}

TEST(MacBackend, OpenDoesNotWait) {
    MacTools t;
    t.tool("open", "sleep 30\n");
    MacBackend mac(t.env);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(open_external_url(mac, "https://example.com/x y"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_TRUE(velkarin::testing::BackgroundProcess::waitUntil(
        [&] { return t.args("open") == "https://example.com/x y\n"; }, std::chrono::seconds(20)));
    EXPECT_EQ(open_external_url(mac, "HTTP://example.com").message(),
              "Yalnız http:// veya https:// adresleri açılabilir");
    MacBackend missing(common::EnvMap{{"PATH", (t.dir / "empty").string()}});
    EXPECT_TRUE(open_external_url(missing, "http://x").message().starts_with("Adres açılamadı: "));
}

TEST(MacBackend, CaptureReadsAndRemovesItsOwnFile) {
    MacTools t;
    // The stand-in writes a PNG header with the size 3 × 2 and the process id of its caller's file.
    t.tool("screencapture",
           "printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\015IHDR\\000\\000\\000\\003\\000\\000\\000\\002' "
           "> \"$4\"\n"
           "printf '%s' \"$4\" >> \"$4\"\n");
    MacBackend mac(t.env);
    auto shot = capture_screenshot(mac);
    ASSERT_TRUE(shot) << shot.message();
    EXPECT_EQ(shot->width, 3u);
    EXPECT_EQ(shot->height, 2u);
    EXPECT_EQ(shot->mime_type, "image/png");
    EXPECT_TRUE(shot->data_base64.starts_with("iVBORw0KGgo"));
    const std::string args = t.args("screencapture");
    EXPECT_TRUE(args.starts_with("-x\n-t\npng\n")) << args;
    const std::filesystem::path file = args.substr(10, args.size() - 11);
    EXPECT_EQ(file.filename(), "velkarin-shot-" + std::to_string(::getpid()) + ".png");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));

    t.exit_with("screencapture", 3);
    EXPECT_EQ(capture_screenshot(mac).message(), "Ekran kaydı izni (Screen Recording) gerekli");
    MacBackend missing(common::EnvMap{{"PATH", (t.dir / "empty").string()}});
    EXPECT_TRUE(capture_screenshot(missing).message().starts_with("screencapture çalıştırılamadı: "));
}

TEST(MacBackend, SimultaneousCapturesKeepTheirOwnImages) {
    MacTools t;
    // Each image holds its own path: a capture that read another's file would show it.
    t.tool("screencapture", "printf '%s' \"$4\" > \"$4\"\nsleep 0.3\n");
    MacBackend mac(t.env);
    std::vector<std::future<common::Result<ScreenshotPayload>>> shots;
    for (int i = 0; i < 4; ++i)
        shots.push_back(std::async(std::launch::async, [&] { return capture_screenshot(mac); }));
    std::set<std::string> seen;
    for (auto& f : shots) {
        auto shot = f.get();
        ASSERT_TRUE(shot) << shot.message();
        seen.insert(shot->data_base64);
    }
    EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace velkarin::desktop::platform_driver

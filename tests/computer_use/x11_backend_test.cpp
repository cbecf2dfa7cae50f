// The Linux backend for real: xdotool drives a private Xvfb server, a GTK test window records what
// arrives, and the screen is read back from the X server.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "computer_use/computer_use.hpp"
#include "computer_use/desktop_action.hpp"
#include "computer_use/platform_driver/screen_capture.hpp"
#include "computer_use/platform_driver/x11_backend.hpp"
#include "cu_support.hpp"
#include "x11_support.hpp"

// Xlib defines macros (Status, Bool, None) that clash with ordinary names: it comes last.
#include <X11/Xlib.h>
#undef Status

namespace velkarin::desktop {
namespace {

using testing::RecordingOverlay;
using testing::RecordingWindow;
using testing::Xvfb;

struct X11Desk {
    Xvfb x;
    std::shared_ptr<platform_driver::X11Backend> backend =
        std::make_shared<platform_driver::X11Backend>(x.env());
    ComputerUse cu{backend, std::make_shared<RecordingOverlay>()};

    common::Result<DesktopActionResponse> act(std::string_view body) {
        auto request = read_desktop_action(body);
        if (!request) return common::fail(request.message());
        return execute_desktop_action(cu, *request);
    }
};

std::string kind_of(const common::json::object& e) {
    return std::string(e.at("kind").as_string());
}

TEST(X11Backend, ClicksLandWhereAsked) {
    X11Desk d;
    RecordingWindow window(d.x, "kayıt", 100, 80, 400, 300, "#3366cc");
    ASSERT_TRUE(d.act(R"({"type":"click","x":150,"y":120})"));
    ASSERT_TRUE(window.wait_events(1)) << window.events().size();
    auto e = window.events().at(0);
    EXPECT_EQ(e.at("button").as_int64(), 1);
    EXPECT_EQ(e.at("x").as_int64(), 150);
    EXPECT_EQ(e.at("y").as_int64(), 120);
    EXPECT_EQ(kind_of(e), "press");

    ASSERT_TRUE(d.act(R"({"type":"right_click","x":300,"y":250})"));
    ASSERT_TRUE(window.wait_events(2));
    e = window.events().at(1);
    EXPECT_EQ(e.at("button").as_int64(), 3);
    EXPECT_EQ(e.at("x").as_int64(), 300);
    EXPECT_EQ(e.at("y").as_int64(), 250);

    ASSERT_TRUE(d.act(R"({"type":"double_click","x":200,"y":200})"));
    ASSERT_TRUE(window.wait_events(5));  // press, press, and the double-click event
    const auto events = window.events();
    EXPECT_TRUE(std::any_of(events.begin() + 2, events.end(),
                            [](const auto& ev) { return kind_of(ev) == "double"; }));
    for (auto it = events.begin() + 2; it != events.end(); ++it) {
        EXPECT_EQ(it->at("x").as_int64(), 200);
        EXPECT_EQ(it->at("button").as_int64(), 1);
    }
}

TEST(X11Backend, TypesTextLiterally) {
    X11Desk d;
    RecordingWindow window(d.x, "yazı", 50, 50, 300, 200, "#ffffff");
    ASSERT_TRUE(d.act(R"({"type":"click","x":100,"y":100})"));
    ASSERT_TRUE(window.wait_events(1));
    // Letters the keyboard map lacks go to spare keys, both cases on the one key.
    const std::string text = "a \"b\" \\c -d 'e' çğıöşü ÇĞİÖŞÜ {}|~@\nsatır";
    common::json::object body{{"type", "type"}, {"text", text}};
    auto typed = d.act(common::stringifyJson(body));
    ASSERT_TRUE(typed) << typed.message();
    ASSERT_TRUE(velkarin::testing::BackgroundProcess::waitUntil([&] { return window.typed() == text; },
                                                                std::chrono::seconds(20)))
        << window.typed();
    // A key value is typed the same way, character by character.
    ASSERT_TRUE(d.act(R"({"type":"key","key":"--x"})"));
    EXPECT_TRUE(velkarin::testing::BackgroundProcess::waitUntil(
        [&] { return window.typed() == text + "--x"; }, std::chrono::seconds(20)))
        << window.typed();
}

// More letters missing from the map than there are spare keys: bindings are moved, and every
// letter still arrives as itself (given a second to read each key, as a loaded test machine may need).
TEST(X11Typist, MoreMissingLettersThanSpareKeys) {
    Xvfb x;
    RecordingWindow window(x, "alfabe", 50, 50, 300, 200, "#ffffff");
    platform_driver::X11Backend backend(x.env());
    ASSERT_TRUE(backend.pointer(platform_driver::Pointer::Click, 100, 100));
    ASSERT_TRUE(window.wait_events(1));
    const std::string text = "абвгдежзийклмнопрстуфхцчшщъыьэюя αβγδεζηθικλμ АБВ ΩΨ";
    platform_driver::X11Typist typist(x.env().at("DISPLAY"), std::chrono::seconds(1));
    ASSERT_TRUE(typist.type(text));
    EXPECT_TRUE(velkarin::testing::BackgroundProcess::waitUntil([&] { return window.typed() == text; },
                                                                std::chrono::seconds(30)))
        << window.typed();
}

// The spare keys are given back when the typist goes.
TEST(X11Typist, GivesTheSpareKeysBack) {
    Xvfb x;
    // Held open for the whole test: Xvfb resets its keyboard map when its last client leaves.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(x.env().at("DISPLAY").c_str()),
                                                        XCloseDisplay);
    ASSERT_TRUE(display);
    const auto empty_keys = [&] {
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(display.get(), &min, &max);
        KeySym* syms = XGetKeyboardMapping(display.get(), static_cast<KeyCode>(min), max - min + 1, &per);
        int empty = 0;
        for (int code = 0; code <= max - min; ++code)
            empty += std::all_of(syms + code * per, syms + (code + 1) * per,
                                 [](KeySym s) { return s == NoSymbol; });
        XFree(syms);
        return empty;
    };
    const int before = empty_keys();
    {
        platform_driver::X11Typist typist(x.env().at("DISPLAY"));
        ASSERT_TRUE(typist.type("ğş"));
        EXPECT_EQ(empty_keys(), before - 2);
        ASSERT_TRUE(typist.type("ŞĞ"));  // the same keys, with Shift
        EXPECT_EQ(empty_keys(), before - 2);
    }
    EXPECT_EQ(empty_keys(), before);
    platform_driver::X11Typist nowhere(":987");
    EXPECT_EQ(nowhere.type("a").message(), "the display :987 cannot be opened");
}

TEST(X11Backend, CapturesTheScreen) {
    X11Desk d;
    RecordingWindow window(d.x, "renk", 200, 150, 240, 160, "#ff0000");
    auto shot = platform_driver::capture_screenshot(*d.backend);
    ASSERT_TRUE(shot) << shot.message();
    EXPECT_EQ(shot->width, 1600u);
    EXPECT_EQ(shot->height, 1000u);

    // Decode the PNG and look at the pixels inside and around the red window.
    std::string png;
    {
        static constexpr std::string_view kAlphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        uint32_t acc = 0;
        int bits = 0;
        for (char c : shot->data_base64) {
            if (c == '=') break;
            acc = (acc << 6) | static_cast<uint32_t>(kAlphabet.find(c));
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                png += static_cast<char>((acc >> bits) & 0xff);
            }
        }
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 1600);
    EXPECT_EQ(gdk_pixbuf_get_height(image), 1000);
    const auto pixel = [&](int x, int y) {
        const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                          x * gdk_pixbuf_get_n_channels(image);
        return std::tuple<int, int, int>(p[0], p[1], p[2]);
    };
    for (auto [x, y] : {std::pair{201, 151}, {320, 230}, {438, 308}})
        EXPECT_EQ(pixel(x, y), std::tuple(255, 0, 0)) << x << "," << y;
    for (auto [x, y] : {std::pair{198, 151}, {320, 148}, {442, 230}, {320, 312}})
        EXPECT_NE(pixel(x, y), std::tuple(255, 0, 0)) << x << "," << y;
    g_object_unref(loader);
}

}  // namespace
}  // namespace velkarin::desktop

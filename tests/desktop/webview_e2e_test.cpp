// The real velkarin-desktop in the real WebKitGTK under a private Xvfb, its pages driven through
// WebKitWebDriver the way a person uses them, against the real devpanel: pairing through the pair
// page, the permission check of the invoke channel by real window and origin, the sign-in page,
// the bots page, and the tray's own menu items. Screenshots of each page are kept as artefacts.
#include <gtest/gtest.h>

#include "commands/info.hpp"
#include "desktop_support.hpp"
#include "devpanel_fixture.hpp"
#include "gtk_session.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::desktop {
namespace {

namespace json = common::json;
using testing::WebDriver;

// Runs `body` as an async script; `done(value)` ends it.
json::value run_async(WebDriver& wd, const std::string& body) {
    return wd.execute("const done = arguments[arguments.length - 1];\n(async () => {\n" + body +
                          "\n})().catch((e) => done({ thrown: String(e && e.message || e) }));",
                      true);
}

// invoke(command, args) from the page: {"ok": result} or {"refused": message}.
json::value invoke(WebDriver& wd, const std::string& command, const std::string& args = "{}") {
    return run_async(wd, "try { done({ ok: await window.velkarin.invoke(" +
                             json::serialize(json::value(command)) + ", " + args +
                             ") }); } catch (e) { done({ refused: String(e.message) }); }");
}

std::string refusal(const json::value& answer) {
    const auto* r = answer.is_object() ? answer.get_object().if_contains("refused") : nullptr;
    return r && r->is_string() ? std::string(r->get_string())
                               : std::string("(not refused) ") + json::serialize(answer);
}

bool connected(velkarin::testing::DevpanelFixture& panel) {
    for (const auto& d : panel.devices())
        if (d.as_object().at("connected").as_bool()) return true;
    return false;
}

struct DesktopSession {
    DesktopSession() {
        env = testing::desktop_env(home.path(), display.display(), bus.address);
        env["VELKARIN_DEFAULT_PANEL_URL"] = panel.url();
    }
    std::filesystem::path settings_dir() const { return home / "config/app.velkarin.desktop"; }

    testing::Xvfb display;
    testing::SessionBus bus;
    velkarin::testing::DevpanelFixture panel{{"--code", "ABCD-EFGH"}};
    velkarin::testing::TempDir home;
    testing::Env env;
};

TEST(Webview, PairingPagePermissionsSignInAndBots) {
    DesktopSession s;
    WebDriver wd(velkarin::testing::builtProgram("velkarin-desktop"), s.env);
    const std::string pair_page = "velkarin://localhost/pair.html";
    ASSERT_TRUE(wd.wait([&] { return wd.url() == pair_page; })) << wd.url() << "\n" << wd.log();

    // The pairing page: its texts, and the computer's name from `info`.
    EXPECT_EQ(wd.title(), "Velkarin — bilgisayarı bağla");
    const std::string name = wd.find("#name");
    ASSERT_TRUE(wd.wait([&] { return !wd.value(name).empty(); }))
        << json::serialize(
               wd.execute("return [typeof window.velkarin, document.getElementById('name').value, "
                          "document.getElementById('pair-error').textContent];"))
        << "\n"
        << wd.log();
    EXPECT_EQ(wd.value(name), host_name());
    EXPECT_EQ(wd.value(wd.find("#panel-url")), "https://panel.velkarin.app") << "the build's default address";
    const std::string text = wd.execute("return document.body.innerText;").as_string().c_str();
    for (const std::string expected :
         {"velkarin'a hoş geldin",
          "Hesabınla giriş yap; bu bilgisayar ofisine kendiliğinden bağlanır. Ajanlar burada terminal, dosya "
          "ve "
          "tarayıcı kullanabilir, izinleri sen belirlersin.",
          "Hesabınla giriş yap", "Hesabın yoksa giriş ekranında \"Hesap oluştur\"a bas.",
          "Kodla bağla (gelişmiş)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // The page may not reach the network itself (its policy), only through the shell.
    EXPECT_EQ(
        run_async(wd, "try { await fetch(" + json::serialize(json::value(s.panel.url())) +
                          " + '/api/desktop/latest'); done('reached'); } catch (e) { done('blocked'); }"),
        json::value("blocked"));
    wd.screenshot("pair.png");

    // Pair by code, as a person fills the form: a wrong code first, then the right one.
    wd.click(wd.find("#code-section summary"));
    const std::string server = wd.find("#panel-url"), code = wd.find("#code");
    wd.clear(server);
    wd.type(server, s.panel.url() + "/");
    wd.type(code, "WXYZ-0000");
    wd.click(wd.find("#pair"));
    ASSERT_TRUE(wd.wait([&] { return wd.text(wd.find("#pair-error")).starts_with("Eşleşme başarısız: "); }))
        << wd.text(wd.find("#pair-error")) << "\n"
        << wd.log();
    wd.screenshot("pair-refused.png");
    EXPECT_FALSE(std::filesystem::exists(s.settings_dir() / "ayarlar.json"));
    wd.clear(code);
    wd.type(code, "ABCD-EFGH");
    wd.click(wd.find("#pair"));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == s.panel.url() + "/app"; })) << wd.url() << "\n" << wd.log();
    // Stored (panel address without the slash) and the node started with the new identity.
    const auto saved =
        common::parseJson(*common::readWholeFile(s.settings_dir() / "ayarlar.json"))->as_object();
    EXPECT_EQ(saved.at("panel_url").as_string(), s.panel.url());
    EXPECT_FALSE(saved.at("device_id").as_string().empty());
    ASSERT_TRUE(wd.wait([&] { return connected(s.panel); }, std::chrono::seconds(60))) << wd.log();
    wd.screenshot("panel-app.png");

    // The default panel's origin may call info and pair, nothing else.
    const auto info = invoke(wd, "info");
    ASSERT_TRUE(info.is_object() && info.get_object().contains("ok")) << json::serialize(info);
    EXPECT_TRUE(info.at("ok").at("isPaired").as_bool());
    EXPECT_EQ(info.at("ok").at("panelUrl").as_string(), s.panel.url());
    const auto repair =
        invoke(wd, "pair", R"({payload: {panelUrl: location.origin, code: "NOPE-NOPE", name: "x"}})");
    EXPECT_EQ(repair.at("ok").at("ok"), json::value(false)) << json::serialize(repair);
    for (const std::string command :
         {"toggle_pause", "toggle_terminal", "show_bots", "open_login", "sidecar_status"})
        EXPECT_NE(
            refusal(invoke(wd, command, R"({allowed: true, window: "main", origin: "velkarin://localhost"})"))
                .find("not allowed"),
            std::string::npos)
            << command;
    EXPECT_NE(refusal(invoke(wd, "no_such_command")).find("unknown command"), std::string::npos);
    EXPECT_NE(refusal(invoke(wd, "info", "{pad: 'x'.repeat(70000)}")).find("too large"), std::string::npos);
    // The panel cannot lead the window into the local pages, which hold every command.
    wd.execute("window.location.href = 'velkarin://localhost/pair.html';");
    ASSERT_TRUE(wd.wait([&] { return wd.log().find("\"msg\":\"navigation refused\"") != std::string::npos; }))
        << wd.log();
    EXPECT_EQ(wd.url(), s.panel.url() + "/app");

    // Another origin (the same server by another name) gets nothing at all.
    const std::string elsewhere = "http://localhost:" + std::to_string(s.panel.port()) + "/app";
    wd.navigate(elsewhere);
    ASSERT_TRUE(wd.wait([&] { return wd.url() == elsewhere; })) << wd.url();
    EXPECT_NE(refusal(invoke(wd, "info")).find("not allowed"), std::string::npos);
    EXPECT_NE(refusal(invoke(wd, "toggle_pause")).find("not allowed"), std::string::npos);
    EXPECT_NE(
        refusal(invoke(wd, "pair", R"({payload: {panelUrl: "http://127.0.0.1:9", code: "A", name: "b"}})"))
            .find("not allowed"),
        std::string::npos);
    const auto after =
        common::parseJson(*common::readWholeFile(s.settings_dir() / "ayarlar.json"))->as_object();
    EXPECT_EQ(after, saved) << "nothing changed";

    // The tray's re-pair entry shows the pairing page (a local page again).
    ASSERT_TRUE(testing::click_tray_entry(s.bus.address, wd.desktop_pid(), "repair")) << wd.log();
    ASSERT_TRUE(wd.wait([&] { return wd.url() == pair_page; })) << wd.url();
    EXPECT_TRUE(connected(s.panel)) << "re-pair stops nothing";

    // The sign-in page: a look-alike link is refused, the panel's own is opened.
    ASSERT_EQ(invoke(wd, "show_login"), json::value(json::object{{"ok", nullptr}}));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == "velkarin://localhost/login.html"; })) << wd.url();
    EXPECT_EQ(wd.title(), "Velkarin — panele giriş");
    const std::string login_text = wd.execute("return document.body.innerText;").as_string().c_str();
    EXPECT_NE(
        login_text.find("Telegram'da ofis botuna /panel yaz; gelen bağlantıyı kopyalayıp buraya yapıştır."),
        std::string::npos)
        << login_text;
    const std::string link = wd.find("#link");
    wd.type(link, s.panel.url() + "0/login?t=abc");
    wd.click(wd.find("#login"));
    ASSERT_TRUE(wd.wait([&] {
        return wd.text(wd.find("#login-error")) == "Giriş bağlantısı eşleşen panel adresine ait değil";
    })) << wd.text(wd.find("#login-error"));
    EXPECT_EQ(wd.url(), "velkarin://localhost/login.html");
    wd.screenshot("login-refused.png");
    wd.clear(link);
    wd.type(link, "  " + s.panel.url() + "/login?t=abc  ");
    wd.click(wd.find("#login"));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == s.panel.url() + "/login?t=abc"; })) << wd.url();

    // The bots page: shown by show_bots from a local page, closed back to the panel.
    ASSERT_TRUE(testing::click_tray_entry(s.bus.address, wd.desktop_pid(), "repair"));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == pair_page; })) << wd.url();
    ASSERT_EQ(invoke(wd, "show_bots"), json::value(json::object{{"ok", nullptr}}));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == "velkarin://localhost/bots.html"; })) << wd.url();
    EXPECT_EQ(wd.title(), "Velkarin — botlar");
    const std::string bots_text = wd.execute("return document.body.innerText;").as_string().c_str();
    EXPECT_NE(bots_text.find("Botlar için Chromium"), std::string::npos) << bots_text;
    EXPECT_NE(bots_text.find("Boyut yaklaşık 150 MB; uygulama verisine kurulur (ms-playwright)."),
              std::string::npos);
    wd.click(wd.find("#install-button"));
    ASSERT_TRUE(wd.wait([&] { return wd.text(wd.find("#install-error")).starts_with("Chromium kurulumu"); }));
    wd.screenshot("bots.png");
    wd.click(wd.find("#install-close"));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == s.panel.url() + "/app"; })) << wd.url();
}

// The pages follow the system's colour scheme: a dark GTK theme gives them their dark colours.
TEST(Webview, PagesFollowADarkScheme) {
    DesktopSession s;
    s.env["GTK_THEME"] = "Adwaita:dark";
    WebDriver wd(velkarin::testing::builtProgram("velkarin-desktop"), s.env);
    ASSERT_TRUE(wd.wait([&] { return wd.url() == "velkarin://localhost/pair.html"; }))
        << wd.url() << wd.log();
    const std::string background = "return getComputedStyle(document.body).backgroundColor;";
    ASSERT_TRUE(wd.wait([&] { return wd.execute(background) == json::value("rgb(20, 23, 29)"); }))
        << json::serialize(wd.execute(background));
    EXPECT_EQ(wd.execute("return matchMedia('(prefers-color-scheme: dark)').matches;"), json::value(true));
    wd.screenshot("pair-dark.png");
    ASSERT_EQ(invoke(wd, "show_login"), json::value(json::object{{"ok", nullptr}}));
    ASSERT_TRUE(wd.wait([&] { return wd.url() == "velkarin://localhost/login.html"; })) << wd.url();
    ASSERT_TRUE(wd.wait([&] { return wd.execute(background) == json::value("rgb(20, 23, 29)"); }));
    wd.screenshot("login-dark.png");
}

}  // namespace
}  // namespace velkarin::desktop

// The command surface with a fake window shell: permissions by window and origin, argument
// checks, the commands' results, the windows they move, and the tray menu.
#include <gtest/gtest.h>

#include "app/app_info.hpp"
#include "commands/command_surface.hpp"
#include "commands/command_table.hpp"
#include "commands/info.hpp"
#include "desktop_support.hpp"
#include "devpanel_fixture.hpp"
#include "settings/settings_file.hpp"
#include "shell/fake_shell.hpp"
#include "supervision/runner.hpp"
#include "tray/tray_menu.hpp"
#include "velkarin/common/json.hpp"
#include "windows/main_window.hpp"

namespace velkarin::desktop {
namespace {

using testing::StateFixture;
using testing::wait_until;

// The main window showing the app's own assets, the caller that these tests grant the most
// commands.
const Caller kLocal{"main", std::string(kAssetOrigin)};

// The main window showing a page on the default panel's origin, which may only ask for info and
// pair.
Caller panel_caller() {
    return {"main", default_panel_origin()};
}

// A permission is "allow-" followed by the command name with underscores turned into hyphens;
// is_command matches exactly, so case or hyphen variants are not commands.
TEST(CommandTable, PermissionIdentifiers) {
    EXPECT_EQ(permission_of("desktop_computer_use_act"), "allow-desktop-computer-use-act");
    EXPECT_EQ(permission_of("info"), "allow-info");
    for (const auto name : kCommands) EXPECT_TRUE(is_command(name));
    EXPECT_FALSE(is_command("Info"));
    EXPECT_FALSE(is_command("toggle-pause"));
}

// Only the app scheme with host exactly "localhost", and http or https, have an origin: the scheme
// is lower-cased, path, query and fragment dropped, the default 443 dropped but other ports kept;
// user-info, about:, data: and file: addresses have none.
TEST(CommandTable, OriginsOfPageAddresses) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"velkarin://localhost/pair.html", "velkarin://localhost"},
        {"velkarin://localhost", "velkarin://localhost"},
        {"velkarin://localhost.evil/pair.html", std::nullopt},
        {"velkarin://other/pair.html", std::nullopt},
        {"https://panel.velkarin.app/app?x=1#y", "https://panel.velkarin.app"},
        {"https://panel.velkarin.app:443/app", "https://panel.velkarin.app"},
        {"https://panel.velkarin.app:8443/app", "https://panel.velkarin.app:8443"},
        {"HTTP://127.0.0.1:5000/app", "http://127.0.0.1:5000"},
        {"https://user@panel.velkarin.app/app", std::nullopt},
        {"about:blank", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(origin_of(url), origin) << url;
}

// Grants depend on window and origin together: the local page in main gets every command listed,
// the panel origin in main only info and pair, and the origin must match exactly, scheme included.
// An unknown origin, any window other than main, and unknown commands get nothing.
TEST(CommandTable, GrantsByWindowAndOrigin) {
    const std::string panel = "https://panel.velkarin.app";
    struct Case {
        Caller caller;
        std::string command;
        bool allowed;
    };
    const Case cases[] = {
        {{"main", "velkarin://localhost"}, "toggle_pause", true},
        {{"main", "velkarin://localhost"}, "desktop_screenshot", true},
        {{"main", "velkarin://localhost"}, "info", true},
        {{"main", panel}, "info", true},
        {{"main", panel}, "pair", true},
        {{"main", panel}, "toggle_pause", false},
        {{"main", panel}, "show_panel", false},
        {{"main", panel}, "open_login", false},
        {{"main", "https://panel.velkarin.app.evil.example"}, "info", false},
        {{"main", "http://panel.velkarin.app"}, "info", false},
        {{"main", "https://other.example"}, "pair", false},
        {{"main", std::nullopt}, "info", false},
        {{"cursor-overlay", "velkarin://localhost"}, "info", false},
        {{"cursor-overlay", "velkarin://localhost"}, "desktop_cursor_overlay", false},
        {{"other", "velkarin://localhost"}, "info", false},
        {{"", "velkarin://localhost"}, "info", false},
        {{"main", "velkarin://localhost"}, "no_such_command", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(permitted(c.caller, c.command, panel), c.allowed)
            << c.caller.window << " " << c.caller.origin.value_or("-") << " " << c.command;
    // With no panel address an https page gains no panel rights, not even info.
    EXPECT_FALSE(permitted({"main", "https://x"}, "info", ""));
    // Listening is judged apart from commands: the cursor overlay may listen although it may call
    // nothing.
    EXPECT_TRUE(may_listen({"cursor-overlay", "velkarin://localhost"}, panel));
    EXPECT_FALSE(may_listen({"other", "velkarin://localhost"}, panel));
}

// Wires a CommandSurface into the FakeShell, so call() takes the same route as a page: the shell's
// page_call, the registered receiver, then invoke on the surface.
struct SurfaceFixture : StateFixture {
    SurfaceFixture() { use(AppConfig{}); }
    // The shell's receiver holds the surface, which holds the shell and the state.
    ~SurfaceFixture() { shell->on_page_call(nullptr); }
    // May be called again to rebuild the state with another config; the new surface replaces the
    // old one in the receiver.
    void use(AppConfig config) {
        build(std::nullopt, std::move(config));
        surface = std::make_shared<CommandSurface>(state, shell);
        shell->on_page_call(
            [s = surface](PageCall call, Respond respond) { s->invoke(call, std::move(respond)); });
    }
    CommandReply call(const std::string& command, const std::string& args = "{}", Caller caller = kLocal) {
        return shell->page_call(std::move(caller), command, args);
    }
    // For commands expected to succeed: fails the test on a refusal and parses the reply body as
    // JSON.
    common::json::value result(const std::string& command, const std::string& args = "{}") {
        const auto reply = call(command, args);
        EXPECT_TRUE(reply.ok) << command << ": " << reply.body;
        return *common::parseJson(reply.body);
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<CommandSurface> surface;
};

// With no settings, info reports no panel, no device, not paired and offline; the host name is
// embedded as an escaped JSON string.
TEST(CommandSurface, InfoWithoutSettings) {
    SurfaceFixture f;
    const auto reply = f.call("info");
    ASSERT_TRUE(reply.ok) << reply.body;
    EXPECT_EQ(reply.body, R"({"hostname":)" + common::stringifyJson(common::json::value(host_name())) +
                              R"(,"panelUrl":null,"isPaired":false,"deviceId":null,"status":"offline"})");
    EXPECT_FALSE(host_name().empty());
}

// A panel page may read info, which carries the paired panel's values; every other command is
// refused as "not allowed" even with well-formed arguments, and none of them paused, changed the
// terminal setting or navigated.
TEST(CommandSurface, PanelPageMayAskInfoAndNothingBeyondPair) {
    SurfaceFixture f;
    f.use(StateFixture::paired());
    const auto info = f.call("info", "{}", panel_caller());
    ASSERT_TRUE(info.ok) << info.body;
    const auto parsed = common::parseJson(info.body)->as_object();
    EXPECT_EQ(parsed.at("panelUrl").as_string(), "http://127.0.0.1:9");
    EXPECT_TRUE(parsed.at("isPaired").as_bool());
    EXPECT_EQ(parsed.at("deviceId").as_string(), "dev_1");

    for (const std::string command :
         {"toggle_pause", "sidecar_status", "show_panel", "start_login", "open_login", "toggle_terminal",
          "desktop_screenshot", "check_update"}) {
        const auto refused =
            f.call(command, R"({"allowed":true,"link":"http://127.0.0.1:9/x"})", panel_caller());
        EXPECT_FALSE(refused.ok) << command;
        EXPECT_NE(refused.body.find("not allowed"), std::string::npos) << refused.body;
    }
    EXPECT_FALSE(f.state->paused.get());
    EXPECT_FALSE(f.state->config.get().allow_terminal);
    EXPECT_TRUE(f.shell->window("main").navigations.empty());
}

// The reply is the new paused state as a JSON boolean, so two calls flip it and flip it back.
TEST(CommandSurface, TogglePauseTwiceFromALocalPage) {
    SurfaceFixture f;
    EXPECT_EQ(f.call("toggle_pause").body, "true");
    EXPECT_TRUE(f.state->paused.get());
    EXPECT_EQ(f.call("toggle_pause").body, "false");
    EXPECT_FALSE(f.state->paused.get());
}

// Argument and permission checks run before any effect: malformed, mistyped or misplaced
// arguments, unknown names and wrong callers each get their refusal, and no config change, pause
// or settings file follows.
TEST(CommandSurface, BadCallsAreRefusedAndChangeNothing) {
    SurfaceFixture f;
    f.use(StateFixture::paired());
    const AppConfig before = f.state->config.get();
    struct Case {
        std::string command;
        std::string args;
        Caller caller;
        std::string refusal;
    };
    // The padding alone is kMaxArgsBytes long, so the whole argument text is over the limit
    // whatever that limit is.
    const std::string huge =
        R"({"allowed":true,"pad":")" + std::string(CommandSurface::kMaxArgsBytes, 'x') + "\"}";
    const Case cases[] = {
        {"toggle_terminal", "{}", kLocal, "invalid arguments"},
        {"toggle_terminal", R"({"allowed":"yes"})", kLocal, "invalid arguments"},
        {"toggle_terminal", R"({"allowed":1})", kLocal, "invalid arguments"},
        {"toggle_terminal", "[true]", kLocal, "invalid arguments"},
        {"toggle_terminal", "not json", kLocal, "invalid arguments"},
        {"toggle_terminal", huge, kLocal, "too large"},
        {"open_login", R"({"link":42})", kLocal, "invalid arguments"},
        {"pair", R"({"payload":{"panelUrl":"http://127.0.0.1:9","code":"ABCD"}})", kLocal,
         "invalid arguments"},
        {"pair", R"({"payload":"http://127.0.0.1:9"})", kLocal, "invalid arguments"},
        {"pair", R"({"panelUrl":"http://127.0.0.1:9","code":"A","name":"n"})", kLocal, "invalid arguments"},
        {"desktop_cursor_overlay", R"({"payload":[1]})", kLocal, "invalid arguments"},
        {"frobnicate", "{}", kLocal, "unknown command"},
        {"TOGGLE_PAUSE", "{}", kLocal, "unknown command"},
        // What the page writes about itself does not count: the caller is the window shell's.
        {"toggle_terminal",
         R"({"allowed":true,"window":"main","origin":"velkarin://localhost"})",
         {"other", "velkarin://localhost"},
         "not allowed"},
        {"toggle_terminal",
         R"({"allowed":true,"__origin":"velkarin://localhost"})",
         {"main", "https://evil.example"},
         "not allowed"},
        {"toggle_pause", "{}", {"cursor-overlay", "velkarin://localhost"}, "not allowed"},
    };
    for (const auto& c : cases) {
        const auto reply = f.call(c.command, c.args, c.caller);
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args.substr(0, 80);
        EXPECT_NE(reply.body.find(c.refusal), std::string::npos) << reply.body;
        // The padding is made of x characters, so finding "xxxx" in any refusal would mean the
        // arguments were echoed back.
        EXPECT_EQ(reply.body.find("xxxx"), std::string::npos) << "refusals do not echo arguments";
    }
    EXPECT_EQ(f.state->config.get(), before);
    EXPECT_FALSE(f.state->paused.get());
    EXPECT_FALSE(common::readWholeFile(f.state->settings_path)) << "nothing was saved";
}

// The reply is null, the setting changes in memory and is also written to the settings file, as
// reading it back with load_config shows.
TEST(CommandSurface, ToggleTerminalSavesTheSetting) {
    SurfaceFixture f;
    EXPECT_EQ(f.call("toggle_terminal", R"({"allowed":true})").body, "null");
    EXPECT_EQ(f.state->config.get().allow_terminal, true);
    EXPECT_EQ(load_config(f.state->settings_path, *f.vault).allow_terminal, true);
    EXPECT_EQ(f.call("toggle_terminal", R"({"allowed":false})").body, "null");
    EXPECT_EQ(f.state->config.get().allow_terminal, false);
}

// open_login and start_login refuse or succeed inside an ordinary reply body carrying ok and
// error, not as a refused call.
TEST(CommandSurface, SidecarStatusAndSimpleResponses) {
    SurfaceFixture f;
    const auto status = f.result("sidecar_status").as_object();
    EXPECT_FALSE(status.at("running").as_bool());
    EXPECT_EQ(status.at("status").as_string(), "offline");
    EXPECT_EQ(f.call("open_login", R"({"link":"https://x.example/login"})").body,
              R"({"ok":false,"error":"Giriş bağlantısı eşleşen panel adresine ait değil"})");
    EXPECT_EQ(f.call("start_login").body, R"({"ok":true,"error":null})");
    EXPECT_EQ(f.shell->window("main").url, default_panel_url() + "/app?masaustu=bagla");
}

// These calls pass permission and argument checks (local caller, well-formed payloads), yet each
// reply is the same refusal text.
TEST(CommandSurface, ComputerUseCommandsRefuseInThisBuild) {
    SurfaceFixture f;
    for (const auto& [command, args] :
         {std::pair<std::string, std::string>{"desktop_computer_use_act", R"({"payload":{"type":"click"}})"},
          {"desktop_cursor_overlay", R"({"payload":{"visible":false}})"},
          {"desktop_screenshot", "{}"}}) {
        const auto reply = f.call(command, args);
        EXPECT_FALSE(reply.ok) << command;
        EXPECT_EQ(reply.body, "not available in this build");
    }
}

// A bad address yields an ordinary ok:false body; a good one with a trailing slash and padded code
// pairs, stores the address without the slash and sends the main window to /app.
TEST(CommandSurface, PairRunsOnTheRuntimeAgainstTheDevpanel) {
    velkarin::testing::DevpanelFixture panel({"--code", "ABCD-EFGH"});
    SurfaceFixture f;
    const auto bad = f.call("pair", R"({"payload":{"panelUrl":"panel.example","code":"x","name":"n"}})");
    EXPECT_EQ(bad.body, R"({"ok":false,"error":"Geçerli bir http:// veya https:// adresi giriniz"})");
    const auto good = f.call(
        "pair", R"({"payload":{"panelUrl":")" + panel.url() + R"(/","code":" ABCD-EFGH ","name":" pc "}})");
    EXPECT_EQ(good.body, R"({"ok":true,"error":null})");
    EXPECT_EQ(f.state->config.get().panel_url, panel.url());
    EXPECT_EQ(f.shell->window("main").url, panel.url() + "/app");
}

// Without a panel address show_panel only shows and focuses the window. Once paired, bots, panel
// and login pages follow each other, and an address that is no URL leaves the window on its
// current page.
TEST(Windows, ShowPanelBotsAndTheirRules) {
    SurfaceFixture f;
    f.shell->set_url("main", "velkarin://localhost/login.html");
    f.shell->hide("main");
    // No panel address: only brought forward, same page.
    EXPECT_EQ(f.call("show_panel").body, "null");
    auto main = f.shell->window("main");
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.focused);
    EXPECT_TRUE(main.navigations.empty());

    f.use(StateFixture::paired());
    EXPECT_EQ(f.call("show_bots").body, "null");
    EXPECT_EQ(f.shell->window("main").url, "velkarin://localhost/bots.html");
    // The bots page's closeBots() calls show_panel: back to the panel's application.
    EXPECT_EQ(f.call("show_panel").body, "null");
    EXPECT_EQ(f.shell->window("main").url, "http://127.0.0.1:9/app");
    EXPECT_EQ(f.call("show_login").body, "null");
    EXPECT_EQ(f.shell->window("main").url, "velkarin://localhost/login.html");

    f.state->config.lock()->panel_url = "not a url";
    f.call("show_panel");
    EXPECT_EQ(f.shell->window("main").url, "velkarin://localhost/login.html");
}

// A shell with only another window: none of these calls creates the main window or touches the
// other one.
TEST(Windows, WithoutTheMainWindowNothingHappens) {
    StateFixture f;
    f.build(std::nullopt, StateFixture::paired());
    FakeShell shell({"other"});
    show_panel(*f.state, shell);
    show_bots(shell);
    show_pairing(shell);
    toggle_main_window(shell);
    EXPECT_FALSE(shell.window_exists("main"));
    EXPECT_TRUE(shell.window("other").navigations.empty());
}

// The menu's order and labels are fixed; separators have an empty id and label, the status line
// comes first and is disabled, and every other real entry is enabled.
TEST(Tray, EntriesAreFixed) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    for (const auto& e : kTrayMenu) entries.emplace_back(e.id, e.label);
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"status", "Velkarin — Hazır"},
        {"", ""},
        {"open_panel", "Paneli aç"},
        {"toggle_pause", "Duraklat (Ajanları durdur)"},
        {"terminal", "Terminale izin ver"},
        {"check_update", "Güncellemeleri denetle"},
        {"repair", "Bilgisayarı yeniden bağla..."},
        {"", ""},
        {"quit", "Çıkış"}};
    EXPECT_EQ(entries, expected);
    EXPECT_FALSE(kTrayMenu[0].enabled);
    // Starts at 2 because entry 0 is checked above and entry 1 is a separator.
    for (size_t i = 2; i < kTrayMenu.size(); ++i) {
        if (!kTrayMenu[i].id.empty()) {
            EXPECT_TRUE(kTrayMenu[i].enabled) << kTrayMenu[i].id;
        }
    }
}

TEST(Tray, HandlersActOnTheStateAndTheWindow) {
    StateFixture f;
    const auto log = f.dir.path() / "env.txt";
    // A node that writes its environment to a log file, started for real, so each terminal toggle
    // can be seen as a restart with a new process id.
    f.build(f.stand_in_node(StateFixture::env_dumping_node(log)), StateFixture::paired());
    FakeShell shell;
    start_runner(f.state);
    ASSERT_TRUE(sidecar_status(*f.state).running);

    // Terminal twice with no setting: true, then false; each restarts the running node.
    const int first = *sidecar_status(*f.state).pid;
    handle_tray_menu("terminal", f.state, shell);
    EXPECT_EQ(f.state->config.get().allow_terminal, true);
    const int second = *sidecar_status(*f.state).pid;
    EXPECT_NE(second, first);
    handle_tray_menu("terminal", f.state, shell);
    EXPECT_EQ(f.state->config.get().allow_terminal, false);
    EXPECT_NE(*sidecar_status(*f.state).pid, second);

    // Pausing stops the node and resuming starts it again.
    handle_tray_menu("toggle_pause", f.state, shell);
    EXPECT_TRUE(f.state->paused.get());
    EXPECT_FALSE(sidecar_status(*f.state).running);
    handle_tray_menu("toggle_pause", f.state, shell);
    EXPECT_FALSE(f.state->paused.get());
    EXPECT_TRUE(sidecar_status(*f.state).running);

    // Re-pair shows the pairing page and leaves settings and node alone.
    const AppConfig before = f.state->config.get();
    // Hiding first shows that re-pair also brings the window back.
    shell.hide("main");
    handle_tray_menu("repair", f.state, shell);
    EXPECT_EQ(shell.window("main").url, "velkarin://localhost/pair.html");
    EXPECT_TRUE(shell.window("main").visible);
    EXPECT_EQ(f.state->config.get(), before);
    EXPECT_TRUE(sidecar_status(*f.state).running);

    // Open panel and check update only bring the window forward.
    shell.hide("main");
    handle_tray_menu("check_update", f.state, shell);
    EXPECT_TRUE(shell.window("main").visible);
    // The single navigation is the pairing page from re-pair; check_update added none.
    EXPECT_EQ(shell.window("main").navigations.size(), 1u);
    // Display-only and unknown ids must be accepted without effect.
    handle_tray_menu("status", f.state, shell);
    handle_tray_menu("bogus", f.state, shell);

    // The icon's click toggles the window.
    toggle_main_window(shell);
    EXPECT_FALSE(shell.window("main").visible);
    toggle_main_window(shell);
    EXPECT_TRUE(shell.window("main").visible);

    // Quitting asks the shell to exit with code 0 and stops the node.
    handle_tray_menu("quit", f.state, shell);
    EXPECT_EQ(shell.exit_code(), 0);
    EXPECT_FALSE(sidecar_status(*f.state).running);
}

}  // namespace
}  // namespace velkarin::desktop

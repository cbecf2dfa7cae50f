#include <gtest/gtest.h>

#include <future>

#include "account/pairing.hpp"
#include "account/texts.hpp"
#include "account/update_check.hpp"
#include "app/app_info.hpp"
#include "desktop_support.hpp"
#include "devpanel_fixture.hpp"
#include "http_fixture.hpp"
#include "settings/settings_file.hpp"
#include "shell/fake_shell.hpp"
#include "supervision/runner.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {
namespace {

using testing::StateFixture;
using velkarin::testing::FixtureRequest;
using velkarin::testing::FixtureResponse;
using velkarin::testing::HttpFixture;

// Spawns the awaitable on the fixture's pool and blocks the test thread on the future, so get()
// returns the coroutine's value or rethrows an exception that escaped it.
template <typename T>
T on_pool(StateFixture& f, asio::awaitable<T> work) {
    return asio::co_spawn(f.pool, std::move(work), asio::use_future).get();
}

struct PairFixture : StateFixture {
    // The node's command only sleeps, which is enough to see whether pairing started the sidecar;
    // the empty AppConfig means every test starts unpaired.
    PairFixture() { build(stand_in_node("exec sleep 60"), AppConfig{}); }
    // Code and name default to placeholders for tests that only care about the server's answer or
    // the address.
    PairResponse pair_with(const std::string& panel, const std::string& code = "C",
                           const std::string& name = "N") {
        return on_pool(*this, pair(state, shell, {panel, code, name}));
    }
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
};

// The address ends in "//" and the code and name carry spaces, so the test shows that pairing
// normalises them: the saved panel_url equals panel.url() and the device is registered as "my
// laptop".
TEST(Pair, AgainstTheDevpanel) {
    velkarin::testing::DevpanelFixture panel;
    PairFixture f;
    const auto answer = f.pair_with(panel.url() + "//", "  " + panel.code() + " ", " my laptop ");
    ASSERT_TRUE(answer.ok) << answer.error.value_or("");
    EXPECT_EQ(simple_response_json(answer), R"({"ok":true,"error":null})");

    const auto devices = panel.devices();
    ASSERT_EQ(devices.size(), 1u);
    const auto& device = devices[0].as_object();
    EXPECT_EQ(device.at("name").as_string(), "my laptop");
    EXPECT_EQ(device.at("platform").as_string(), "linux");
    EXPECT_EQ(device.at("arch").as_string(), build_arch());

    const AppConfig config = f.state->config.get();
    EXPECT_EQ(config.panel_url, panel.url());
    EXPECT_EQ(config.device_id, std::string(device.at("deviceId").as_string()));
    // The token is both in the config and in the vault under the settings directory's path, while
    // the settings file only records that the token lives in the keyring.
    ASSERT_TRUE(config.token);
    EXPECT_EQ(f.vault->tokens.at(f.settings_dir().string()), *config.token);
    const auto saved = parse_desktop_settings(*common::readWholeFile(f.settings_dir() / "ayarlar.json"));
    EXPECT_EQ(saved->panel_url, panel.url());
    EXPECT_EQ(saved->token_in_keyring, true);

    // Success also starts the sidecar and sends the main window to the panel's /app page exactly
    // once.
    EXPECT_TRUE(sidecar_status(*f.state).running);
    EXPECT_EQ(f.shell->window("main").navigations, std::vector<std::string>{panel.url() + "/app"});
}

// A refused code gives an error that starts with kPairFailed, leaves the config default and starts
// no sidecar.
TEST(Pair, WrongCodeIsTheDevpanelsRefusal) {
    velkarin::testing::DevpanelFixture panel;
    PairFixture f;
    const auto answer = f.pair_with(panel.url(), "WRONG-000");
    ASSERT_FALSE(answer.ok);
    EXPECT_TRUE(answer.error->starts_with(std::string(texts::kPairFailed))) << *answer.error;
    EXPECT_EQ(f.state->config.get(), AppConfig{});
    EXPECT_FALSE(sidecar_status(*f.state).running);
}

// The body's keys come out in alphabetical order, code and name lose spaces, tabs and newlines,
// and the panel address itself is not sent.
TEST(Pair, RequestBodyIsSortedAndTrimmed) {
    EXPECT_EQ(pair_request_body({"http://p", " AB-CD \n", "\tbox "}),
              std::string(R"({"arch":")") + std::string(build_arch()) +
                  R"(","code":"AB-CD","name":"box","platform":"linux"})");
}

// Each case pairs a scripted answer with the expected error: non-2xx answers give the failure text
// followed by the body as sent (empty for the 502), bodies that are not a JSON object or have a
// non-string token only fix a prefix, an "error" field wins over a token, and a missing or null
// token has its own message.
TEST(Pair, AnswersOfTheServer) {
    struct Case {
        FixtureResponse response;
        std::optional<std::string> error;  //!< expected message, or a prefix when `prefix`
        bool prefix = false;
    };
    const Case cases[] = {
        {{403, "kod geçersiz", {{"content-type", "text/plain"}}}, "Eşleşme başarısız: kod geçersiz"},
        {{500, R"({"error":"boom"})"}, R"(Eşleşme başarısız: {"error":"boom"})"},
        {{502, ""}, "Eşleşme başarısız: "},
        {{200, "<html>not json"}, "Sunucu yanıtı anlaşılamadı: ", true},
        {{200, "[1]"}, "Sunucu yanıtı anlaşılamadı: ", true},
        {{200, R"({"token":5,"deviceId":"d"})"}, "Sunucu yanıtı anlaşılamadı: ", true},
        {{200, R"({"token":"t","deviceId":"d","error":"Kod süresi doldu"})"}, "Kod süresi doldu"},
        {{200, R"({"token":"t"})"}, "Sunucu token döndürmedi"},
        {{200, R"({"deviceId":"d","token":null})"}, "Sunucu token döndürmedi"},
    };
    for (const auto& c : cases) {
        // A fresh server and fixture per case, so recorded requests, settings files and
        // navigations cannot carry over from one case to the next.
        HttpFixture server([&](const FixtureRequest&) { return c.response; });
        PairFixture f;
        const auto answer = f.pair_with(server.origin());
        ASSERT_FALSE(answer.ok) << c.response.body;
        if (c.prefix)
            EXPECT_TRUE(answer.error->starts_with(*c.error)) << *answer.error;
        else
            EXPECT_EQ(answer.error, c.error);
        // Any refusal must leave no trace: default config, no settings file written, no navigation
        // of the main window.
        EXPECT_EQ(f.state->config.get(), AppConfig{});
        EXPECT_FALSE(std::filesystem::exists(f.settings_dir() / "ayarlar.json"));
        EXPECT_TRUE(f.shell->window("main").navigations.empty());
    }
}

// The server records every request, so the empty list at the end proves that an address without a
// scheme, an upper-case scheme, another scheme or an empty string is refused before any network
// call, each with kPairBadAddress.
TEST(Pair, BadAddressesSendNothing) {
    HttpFixture server([](const FixtureRequest&) { return FixtureResponse{}; });
    PairFixture f;
    for (const std::string address : {"127.0.0.1:5", "HTTP://x", "ftp://x", "", "javascript:alert(1)"}) {
        EXPECT_EQ(f.pair_with(address).error, texts::kPairBadAddress) << address;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(Pair, UnreachableAndSlowServers) {
    PairFixture f;
    // Port 1 on loopback is expected to refuse the connection, which must surface as
    // kPairUnreachable rather than as a server refusal.
    const auto refused = f.pair_with("http://127.0.0.1:1");
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error->starts_with(std::string(texts::kPairUnreachable))) << *refused.error;

    // The server answers after two seconds; pairing still succeeds, so its request timeout is
    // longer than that.
    HttpFixture slow([](const FixtureRequest&) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return FixtureResponse{200, R"({"token":"t","deviceId":"d"})"};
    });
    const auto answer = f.pair_with(slow.origin() + "/");
    EXPECT_TRUE(answer.ok) << answer.error.value_or("");
    // The trailing slash of the address is dropped before the pairing path is appended, and the
    // body goes out as JSON.
    EXPECT_EQ(slow.requests().at(0).target, "/api/devices/pair");
    EXPECT_EQ(slow.requests().at(0).header("content-type"), "application/json");
}

// When the main window already shows a page under the panel's origin it is not navigated; when its
// address is unknown (nullopt) pairing navigates it once.
TEST(Pair, WindowAlreadyOnThePanelIsNotReloaded) {
    HttpFixture server([](const FixtureRequest&) {
        return FixtureResponse{200, R"({"token":"t","deviceId":"d"})"};
    });
    PairFixture f;
    f.shell->set_url("main", server.origin() + "/app/settings");
    ASSERT_TRUE(f.pair_with(server.origin()).ok);
    EXPECT_TRUE(f.shell->window("main").navigations.empty());
    f.shell->set_url("main", std::nullopt);
    ASSERT_TRUE(f.pair_with(server.origin()).ok);
    EXPECT_EQ(f.shell->window("main").navigations.size(), 1u);
}

TEST(OpenLogin, OnlyLinksOfThePairedPanel) {
    StateFixture f;
    // With no panel paired yet, every link is refused, even one that would later be accepted.
    f.build(std::nullopt, AppConfig{});
    FakeShell shell;
    EXPECT_EQ(open_login(*f.state, shell, "https://panel.example.com/login?t=1").error,
              texts::kLoginLinkRefused);
    f.state->config.lock()->panel_url = "https://panel.example.com";
    // Only https links on exactly the paired origin pass, with or without path, query or fragment;
    // a host with extra suffix, a user-info part, a longer host name, other schemes, plain http
    // and a space in the path are all refused.
    const std::pair<std::string, bool> cases[] = {
        {"https://panel.example.com/login?t=1", true},
        {"https://panel.example.com", true},
        {"https://panel.example.com?t=1", true},
        {"https://panel.example.com#t", true},
        {"https://panel.example.com.evil.test/login", false},
        {"https://panel.example.com@evil.test/", false},
        {"https://panel.example.comx", false},
        {"javascript:alert(document.cookie)", false},
        {"file:///etc/passwd", false},
        {"http://panel.example.com/login", false},
        {"https://panel.example.com/a b", false},
    };
    for (const auto& [link, accepted] : cases) {
        const auto answer = open_login(*f.state, shell, link);
        EXPECT_EQ(answer.ok, accepted) << link;
        if (!accepted) {
            EXPECT_EQ(answer.error, texts::kLoginLinkRefused);
        }
    }
    // The four accepted links each navigated the main window once; refused ones navigated nothing.
    EXPECT_EQ(shell.window("main").navigations.size(), 4u);
    // A shell built with no windows has no main window, so even an accepted link fails.
    FakeShell windowless(std::vector<std::string>{});
    EXPECT_FALSE(open_login(*f.state, windowless, "https://panel.example.com/login").ok);
}

// start_login needs no pairing: it sends the main window to the default panel's /app with the
// masaustu=bagla query, and reports kNoWindow when there is none.
TEST(StartLogin, OpensTheDefaultPanelOrSaysThereIsNoWindow) {
    FakeShell shell;
    EXPECT_TRUE(start_login(shell).ok);
    EXPECT_EQ(shell.window("main").navigations.back(),
              std::string(default_panel_url()) + "/app?masaustu=bagla");
    FakeShell windowless(std::vector<std::string>{});
    EXPECT_EQ(start_login(windowless).error, texts::kNoWindow);
}

// The login page is the embedded one on the app's own scheme, and showing it also unhides and
// focuses a hidden window.
TEST(ShowLogin, ShowsTheEmbeddedPage) {
    FakeShell shell;
    shell.hide("main");
    show_login(shell);
    const auto window = shell.window("main");
    EXPECT_EQ(window.url, "velkarin://localhost/login.html");
    EXPECT_TRUE(window.visible);
    EXPECT_TRUE(window.focused);
}

// One scripted answer of the update server with the expected latest version, the update flag and
// the error text.
struct UpdateCase {
    FixtureResponse response;
    std::optional<std::string> latest;
    bool available;
    std::optional<std::string> error;
};

// The running version is 0.3.9 and the comparison is textual: "v0.3.9", "vv0.3.9" and "0.3.9"
// count as equal, so leading lowercase v characters are ignored, while "V0.3.9" and the older
// "0.3.8" both count as an update because they merely differ. A missing or null version is no
// error, and a non-2xx answer gives the status code with its reason phrase.
TEST(CheckUpdate, ComparesTextually) {
    const UpdateCase cases[] = {
        {{200, R"({"version":"v0.3.9"})"}, "v0.3.9", false, std::nullopt},
        {{200, R"({"version":"vv0.3.9"})"}, "vv0.3.9", false, std::nullopt},
        {{200, R"({"version":"0.3.9"})"}, "0.3.9", false, std::nullopt},
        {{200, R"({"version":"0.3.10"})"}, "0.3.10", true, std::nullopt},
        {{200, R"({"version":"0.3.8"})"}, "0.3.8", true, std::nullopt},
        {{200, R"({"version":"V0.3.9"})"}, "V0.3.9", true, std::nullopt},
        {{200, R"({"other":1})"}, std::nullopt, false, std::nullopt},
        {{200, R"({"version":null})"}, std::nullopt, false, std::nullopt},
        {{500, "oops"}, std::nullopt, false, "Güncelleme sunucusu HTTP 500 Internal Server Error"},
        {{404, ""}, std::nullopt, false, "Güncelleme sunucusu HTTP 404 Not Found"},
    };
    for (const auto& c : cases) {
        HttpFixture server([&](const FixtureRequest&) { return c.response; });
        StateFixture f;
        AppConfig config;
        // The panel address ends in "/" yet the request target below has no doubled slash.
        config.panel_url = server.origin() + "/";
        f.build(std::nullopt, config);
        const auto r = on_pool(f, check_update(f.state));
        EXPECT_EQ(r.currentVersion, "0.3.9");
        EXPECT_EQ(r.latestVersion, c.latest) << c.response.body;
        EXPECT_EQ(r.updateAvailable, c.available) << c.response.body;
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(server.requests().at(0).target, "/api/desktop/latest");
    }
}

// Three failures with their own prefixes: an unparseable body, a refused connection and a server
// that never answers; the last one must still end in an error, so the check has a time limit.
TEST(CheckUpdate, UnreadableUnreachableAndHungAnswers) {
    HttpFixture bad([](const FixtureRequest&) { return FixtureResponse{200, "{nope"}; });
    HttpFixture hung([](const FixtureRequest&) { return FixtureResponse{.hang = true}; });
    const std::pair<std::string, std::string> cases[] = {
        {bad.origin(), "Sürüm yanıtı ayrıştırılamadı: "},
        {"http://127.0.0.1:1", "Güncelleme denetlenemedi: "},
        {hung.origin(), "Güncelleme denetlenemedi: "},
    };
    for (const auto& [panel, prefix] : cases) {
        StateFixture f;
        AppConfig config;
        config.panel_url = panel;
        f.build(std::nullopt, config);
        const auto r = on_pool(f, check_update(f.state));
        ASSERT_TRUE(r.error) << panel;
        EXPECT_TRUE(r.error->starts_with(prefix)) << *r.error;
        EXPECT_FALSE(r.latestVersion);
        EXPECT_FALSE(r.updateAvailable);
    }
}

// The devpanel reports 0.1.0, which differs from 0.3.9 and therefore counts as available even
// though it is older.
TEST(CheckUpdate, AgainstTheDevpanel) {
    velkarin::testing::DevpanelFixture panel;
    StateFixture f;
    AppConfig config;
    config.panel_url = panel.url();
    f.build(std::nullopt, config);
    const auto r = on_pool(f, check_update(f.state));
    EXPECT_EQ(update_check_json(r),
              R"({"currentVersion":"0.3.9","latestVersion":"0.1.0","updateAvailable":true,"error":null})");
}

}  // namespace
}  // namespace velkarin::desktop

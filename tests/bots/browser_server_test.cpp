// The browser server launcher: its options line, a real start of Chromium and its close, and the
// failures it reports.
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "background_process.hpp"
#include "bot_runtime_support.hpp"
#include "process_support.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::testing {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using node_core::BrowserServer;
using node_core::BrowserServerOptions;

// Every process below `root` (children, their children, ...), found through /proc.
std::set<pid_t> descendants(pid_t root) {
    // `root` is seeded so its children match on the first pass. Passes repeat until one adds
    // nothing, because /proc may list a grandchild before its parent is in the set.
    std::set<pid_t> found{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Skips the non-numeric entries of /proc; only process folders have all-digit names.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            // A process that ended between listing and reading yields no stat and is skipped.
            auto stat = procStat(pid);
            // Zombies are left out. insert().second keeps a known pid from setting `grew` again,
            // so the loop ends once a pass finds no new descendant.
            if (stat && stat->state != 'Z' && found.contains(stat->ppid) && found.insert(pid).second)
                grew = true;
        }
    }
    // The result holds only the descendants, not the launcher itself.
    found.erase(root);
    return found;
}

// A zombie has already exited and is only waiting to be reaped, so it counts as not alive.
bool alive(pid_t pid) {
    auto stat = procStat(pid);
    return stat && stat->state != 'Z';
}

// Drives the start coroutine on `io` until no work is left; the "not run" failure remains only if
// the coroutine never assigned a result.
common::Result<BrowserServer> start(asio::io_context& io, const BrowserServerOptions& options) {
    common::Result<BrowserServer> started = common::fail("not run");
    runUntilIdle(
        io, [&]() -> asio::awaitable<void> { started = co_await node_core::startBrowserServer(options); });
    return started;
}

// Only the two options carrying an extension path with "=" survive. The bare "--load-extension"
// without a value and every other switch are dropped.
TEST(BotExtensionArgs, KeepsOnlyTheExtensionLoadingArguments) {
    EXPECT_EQ(
        node_core::botExtensionArgs({"--load-extension=/a", "--remote-debugging-port=9222",
                                     "--disable-extensions-except=/a", "--no-sandbox", "--load-extension"}),
        (std::vector<std::string>{"--load-extension=/a", "--disable-extensions-except=/a"}));
}

// Headless (true) passes PATH alone. With a window, DISPLAY and XAUTHORITY are added. HOME, the
// token and the SSH agent socket pass in neither case.
TEST(BrowserServerEnvironment, IsThePathAloneAndTheDisplayForAWindow) {
    const common::EnvMap current = {{"PATH", "/usr/bin"},    {"HOME", "/home/u"},
                                    {"DISPLAY", ":1"},       {"XAUTHORITY", "/x/auth"},
                                    {"VELKARIN_TOKEN", "t"}, {"SSH_AUTH_SOCK", "/s"}};
    EXPECT_EQ(node_core::browserServerEnvironment(true, current), (common::EnvMap{{"PATH", "/usr/bin"}}));
    EXPECT_EQ(node_core::browserServerEnvironment(false, current),
              (common::EnvMap{{"DISPLAY", ":1"}, {"PATH", "/usr/bin"}, {"XAUTHORITY", "/x/auth"}}));
}

TEST(BrowserServerOptionsLine, CarriesTheLaunchOptionsAsOneJsonLine) {
    BrowserServerOptions options;
    options.playwrightEntry = "/opt/pw/index.mjs";
    options.executablePath = "/usr/bin/chromium";
    options.headless = false;
    options.proxyServer = "http://127.0.0.1:4000";
    options.extensionArgs = {"--load-extension=/e", "--enable-automation"};
    const std::string line = node_core::browserServerOptionsLine(options);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(
        line,
        R"({"playwright":"file:///opt/pw/index.mjs","executablePath":"/usr/bin/chromium",)"
        R"("headless":false,"proxyServer":"http://127.0.0.1:4000","extensionArgs":["--load-extension=/e"]})");
}

TEST(BrowserServer, StartsChromiumOnTheLoopbackAndCloseEndsEveryProcess) {
    asio::io_context io;
    auto started = start(io, browserServerOptions(testSite().origin()));
    ASSERT_TRUE(started) << started.message();
    BrowserServer server = std::move(started.value());
    // The endpoint is a WebSocket address on the IPv4 loopback.
    EXPECT_TRUE(server.endpoint().starts_with("ws://127.0.0.1:")) << server.endpoint();

    // A client of the automation library reaches the browser through the address, and the page it
    // opens goes through the proxy the browser was given (the test site plays it).
    const auto& rt = repoBotRuntime();
    TempDir dir;
    // argv[2] is the library's module URL, argv[3] the browser endpoint and argv[4] the page. The
    // .invalid name cannot resolve, so getting the title back proves the request went through the
    // proxy.
    const auto script = dir.write("probe.mjs", R"(
const { chromium } = await import(process.argv[2]);
const browser = await chromium.connect(process.argv[3]);
const page = await browser.newPage();
await page.goto(process.argv[4]);
console.log(await page.textContent('#title'));
await browser.close();
)");
    const auto probe =
        runProcess({rt.node.string(), script.string(), "file://" + rt.playwrightDir.string() + "/index.mjs",
                    server.endpoint(), "http://site.invalid/"},
                   {.timeout = std::chrono::seconds(60)});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, "Merhaba\n");

    // Taken before close, because once the launcher is gone its children can no longer be found
    // through it.
    const auto processes = descendants(server.launcherPid());
    EXPECT_GE(processes.size(), 1u) << "the browser runs below the launcher";
    const pid_t launcher = server.launcherPid();
    // close clears the launcher pid at once; io.run() then lets the work left on the context
    // finish.
    server.close();
    EXPECT_EQ(server.launcherPid(), -1);
    io.run();
    // Passes only when the launcher and every browser process seen below it are gone or zombies,
    // within 20 seconds.
    EXPECT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            if (alive(launcher)) return false;
            for (pid_t p : processes) {
                if (alive(p)) return false;
            }
            return true;
        },
        std::chrono::seconds(20)));
}

TEST(BrowserServer, ReportsALaunchThatFails) {
    TempDir dir;
    // A script standing where the browser is expected, which exits with status 3 at once.
    const auto notABrowser = dir.write("chrome", "#!/bin/sh\nexit 3\n", 0755);
    auto options = browserServerOptions(testSite().origin());
    options.executablePath = notABrowser.string();
    auto missingNode = browserServerOptions(testSite().origin());
    // Points at a file that does not exist, so the spawn itself fails.
    missingNode.nodeExecutable = dir / "no-node";
    auto silent = browserServerOptions(testSite().origin());
    // This launcher never prints an address. With a 1500 ms limit the expected message reports 1
    // second.
    silent.launcherFile = dir.write("silent.mjs", "setInterval(() => {}, 1000);\n");
    silent.startLimit = std::chrono::milliseconds(1500);
    auto quiet = browserServerOptions(testSite().origin());
    // This launcher ends at once without printing an address.
    quiet.launcherFile = dir.write("quiet.mjs", "process.exit(0);\n");

    const struct {
        const char* name;
        BrowserServerOptions options;
        const char* message;
    } cases[] = {
        {"browser exits", options, "tarayıcı sunucusu başlatılamadı: "},
        {"no runtime", missingNode, "tarayıcı sunucusu başlatılamadı: spawn "},
        {"no answer in time", silent, "tarayıcı sunucusu başlatılamadı: 1 sn içinde adres vermedi"},
        {"ends without answer", quiet, "tarayıcı sunucusu başlatılamadı: adres vermeden bitti"},
    };
    // Children taken before the cases, so processes already running, such as the shared browser,
    // are not counted against them.
    const auto children = childrenOfThisProcess();
    const std::set<pid_t> before(children.begin(), children.end());
    for (const auto& c : cases) {
        // A fresh io_context per case, so no work of an earlier case is left on it.
        asio::io_context io;
        auto started = start(io, c.options);
        ASSERT_FALSE(started) << c.name;
        // Only the prefix is compared, because the rest, such as the spawn error, depends on the
        // system.
        EXPECT_TRUE(started.message().starts_with(c.message)) << c.name << ": " << started.message();
    }
    // Nothing started for a failed launch is left running (the shared browser may be running).
    EXPECT_TRUE(BackgroundProcess::waitUntil(
        [&] {
            // Any new child of this process must have ended within 10 seconds.
            for (pid_t p : childrenOfThisProcess()) {
                if (!before.contains(p) && alive(p)) return false;
            }
            return true;
        },
        std::chrono::seconds(10)));
}

}  // namespace
}  // namespace velkarin::testing

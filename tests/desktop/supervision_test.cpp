#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "desktop_support.hpp"
#include "process_support.hpp"
#include "settings/settings_file.hpp"
#include "supervision/node_launch.hpp"
#include "supervision/runner.hpp"
#include "supervision/texts.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::desktop {
namespace {

using velkarin::testing::readFileOr;

using std::chrono::milliseconds;
using testing::StateFixture;
using testing::wait_until;

// Reads a file's lines. A missing file gives an empty list, which the wait predicates read as zero
// starts.
std::vector<std::string> lines(const std::filesystem::path& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Windows extended-length prefixes are removed: "\\?\UNC\" becomes a plain "\\" share path, and
// "\\?\" before a drive letter is dropped. POSIX paths and ordinary UNC paths pass through
// unchanged.
TEST(NodeLaunch, PlainPathStripsExtendedPrefixes) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\?\UNC\server\share\node)", R"(\\server\share\node)"},
        {R"(\\?\C:\app\node)", R"(C:\app\node)"},
        {"/Applications/Velkarin.app/runner/velkarin-node",
         "/Applications/Velkarin.app/runner/velkarin-node"},
        {R"(\\server\x)", R"(\\server\x)"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(plain_path(in), out);
    // A byte that is not valid UTF-8 (0xff) comes out as the replacement character U+FFFD, which
    // is EF BF BD in UTF-8.
    EXPECT_EQ(plain_path(std::string("/tmp/a\xff")), "/tmp/a\xef\xbf\xbd");
}

// The backoff doubles from the base with each restart count: 5000, 10000, 20000, 40000, then 80000
// is clipped to the 60000 cap. A count as large as 1000 still returns the cap.
TEST(NodeLaunch, BackoffTableAndExitTexts) {
    const milliseconds base(5000), cap(60000);
    const int64_t expected[] = {5000, 10000, 20000, 40000, 60000, 60000, 60000};
    for (uint64_t n = 0; n < std::size(expected); ++n)
        EXPECT_EQ(restart_backoff(n, base, cap).count(), expected[n]);
    EXPECT_EQ(restart_backoff(1000, base, cap).count(), 60000);
    // A process that exits with a code gives "Some(n)". One ended by signal 9, which has no code,
    // gives "None".
    EXPECT_EQ(exit_text({1, std::nullopt}), "Some(1)");
    EXPECT_EQ(exit_text({0, std::nullopt}), "Some(0)");
    EXPECT_EQ(exit_text({std::nullopt, 9}), "None");
}

// In both calls the program is the given runner path and, in the first, the only argument is
// "run". VELKARIN_NODE_CONFIG points at the node settings file, and inherited variables such as
// PATH are kept. A stale bridge URL passed in is dropped when no bridge is given; the bridge
// variables are set only when a URL and token are passed.
TEST(NodeLaunch, CommandAndEnvironment) {
    const auto cmd = node_command("/r/runner/velkarin-node", "/c/dugum.json", std::nullopt, std::nullopt,
                                  {{"PATH", "/bin"}, {"VELKARIN_DESKTOP_BRIDGE_URL", "stale"}});
    EXPECT_EQ(cmd.program, "/r/runner/velkarin-node");
    EXPECT_EQ(cmd.args, std::vector<std::string>{"run"});
    EXPECT_EQ(cmd.env.at("VELKARIN_NODE_CONFIG"), "/c/dugum.json");
    EXPECT_EQ(cmd.env.at("PATH"), "/bin");
    EXPECT_FALSE(cmd.env.contains("VELKARIN_DESKTOP_BRIDGE_URL"));
    const auto bridged = node_command("/n", "/c", "http://127.0.0.1:5", "ab", {});
    EXPECT_EQ(bridged.env.at("VELKARIN_DESKTOP_BRIDGE_URL"), "http://127.0.0.1:5");
    EXPECT_EQ(bridged.env.at("VELKARIN_DESKTOP_BRIDGE_TOKEN"), "ab");
}

// Each of panel_url, token and device_id is cleared in turn through a member pointer. With any one
// of them missing, start_runner leaves the status "offline", records no child and writes no
// dugum.json.
TEST(StartRunner, NothingHappensUntilPaired) {
    StateFixture f;
    for (auto strip : {&AppConfig::panel_url, &AppConfig::token, &AppConfig::device_id}) {
        AppConfig c = StateFixture::paired();
        c.*strip = std::nullopt;
        f.build(f.stand_in_node("exit 0"), c);
        start_runner(f.state);
        EXPECT_EQ(f.status(), "offline");
        EXPECT_FALSE(*f.state->child.lock());
        EXPECT_FALSE(std::filesystem::exists(f.settings_dir() / "dugum.json"));
    }
}

// No runner path, a path that does not exist, and a file without execute permission all end in
// kProgramMissing, with no child recorded.
TEST(StartRunner, MissingOrUnrunnableProgram) {
    StateFixture f;
    f.build(std::nullopt, StateFixture::paired());
    start_runner(f.state);
    EXPECT_EQ(f.status(), texts::kProgramMissing);
    f.build(f.dir / "nowhere/velkarin-node", StateFixture::paired());
    start_runner(f.state);
    EXPECT_EQ(f.status(), texts::kProgramMissing);
    f.build(f.dir.write("bin/not-executable", "#!/bin/sh\n", 0644), StateFixture::paired());
    start_runner(f.state);
    EXPECT_EQ(f.status(), texts::kProgramMissing);
    EXPECT_FALSE(*f.state->child.lock());
}

// A plain file named cfg stands where the settings folder should be, so writing dugum.json fails.
// The status becomes kNodeConfigUnwritable and nothing is launched.
TEST(StartRunner, UnwritableNodeSettings) {
    StateFixture f;
    f.dir.write("cfg", "a file where the folder should be");
    f.build(f.stand_in_node("exit 0"), StateFixture::paired());
    start_runner(f.state);
    EXPECT_EQ(f.status(), texts::kNodeConfigUnwritable);
    EXPECT_FALSE(*f.state->child.lock());
}

// The script echoes its arguments, writes to stderr, dumps its environment and reads one line from
// stdin. The log shows that stdout and stderr both land in dugum.log, and that stdin gives an
// empty line rather than blocking. generation is 1 after this first launch, and the bridge token
// here is 64 characters long.
TEST(StartRunner, LaunchesWithSettingsEnvironmentAndLog) {
    StateFixture f;
    const auto env_file = f.dir / "env.txt";
    const auto node = f.stand_in_node("echo \"args=$*\"; echo err >&2; env > " + env_file.string() +
                                      "; read line; echo \"stdin=$line\"; exec sleep 60");
    f.build(node, StateFixture::paired(), StateFixture::fast_timing(), "http://127.0.0.1:7",
            "b" + std::string(63, 'a'));
    start_runner(f.state);
    EXPECT_EQ(f.status(), "online");
    EXPECT_EQ(f.state->generation.load(), 1u);
    const auto log = f.settings_dir() / "dugum.log";
    ASSERT_TRUE(wait_until([&] { return readFileOr(log).find("stdin=") != std::string::npos; }))
        << readFileOr(log);
    EXPECT_EQ(readFileOr(log), "args=run\nerr\nstdin=\n");
    // The node settings file is created with owner-only mode 0600.
    EXPECT_EQ(velkarin::testing::fileMode(f.settings_dir() / "dugum.json"), 0600);
    EXPECT_EQ(readFileOr(f.settings_dir() / "dugum.json"), node_settings_text(StateFixture::paired()));
    const std::string env = readFileOr(env_file);
    EXPECT_NE(env.find("VELKARIN_NODE_CONFIG=" + (f.settings_dir() / "dugum.json").string()),
              std::string::npos);
    EXPECT_NE(env.find("VELKARIN_DESKTOP_BRIDGE_URL=http://127.0.0.1:7\n"), std::string::npos);
    EXPECT_NE(env.find("VELKARIN_DESKTOP_BRIDGE_TOKEN=b"), std::string::npos);

    // A second start while one is recorded does nothing, even with new settings.
    const pid_t pid = *sidecar_status(*f.state).pid;
    // The device id changes, but start_runner does nothing while a child is recorded, so both the
    // pid and the generation stay the same.
    f.state->config.lock()->device_id = "other";
    start_runner(f.state);
    EXPECT_EQ(sidecar_status(*f.state).pid, pid);
    EXPECT_EQ(f.state->generation.load(), 1u);
}

TEST(StartRunner, WithoutBridgeTheVariablesAreAbsent) {
    StateFixture f;
    const auto env_file = f.dir / "env.txt";
    f.build(f.stand_in_node(StateFixture::env_dumping_node(env_file)), StateFixture::paired());
    start_runner(f.state);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(env_file); }));
    EXPECT_EQ(readFileOr(env_file).find("VELKARIN_DESKTOP_BRIDGE"), std::string::npos);
}

// The log is emptied at launch only when its size is above kNodeLogLimit: 3 MiB is emptied, 1 MiB
// is kept, and a log exactly at the limit is kept. The expected size adds 8 bytes for the
// "started\n" line the script appends.
TEST(StartRunner, LogOverTheLimitIsEmptiedAtLaunch) {
    const std::pair<uintmax_t, bool> cases[] = {
        {3u << 20, true}, {1u << 20, false}, {kNodeLogLimit, false}, {kNodeLogLimit + 1, true}};
    for (const auto& [size, emptied] : cases) {
        StateFixture f;
        const auto log = f.settings_dir() / "dugum.log";
        f.dir.write("cfg/dugum.log", std::string(size, 'x'));
        f.build(f.stand_in_node("echo started; exec sleep 60"), StateFixture::paired());
        start_runner(f.state);
        ASSERT_TRUE(wait_until([&] { return readFileOr(log).ends_with("started\n"); }));
        EXPECT_EQ(std::filesystem::file_size(log), (emptied ? 0 : size) + 8) << size;
    }
}

// Each run of the script appends a nanosecond timestamp and exits 1. The gap between start i-1 and
// start i must be at least restart_backoff(i-1): the first restart waits the base, the second
// twice that, and so on under fast timing.
TEST(Watcher, RestartsWithGrowingBackoff) {
    StateFixture f;
    const auto starts = f.dir / "starts.txt";
    f.build(f.stand_in_node("date +%s%N >> " + starts.string() + "; exit 1"), StateFixture::paired());
    start_runner(f.state);
    ASSERT_TRUE(wait_until([&] { return lines(starts).size() >= 6; }, std::chrono::seconds(60)));
    const auto times = lines(starts);
    const auto timing = StateFixture::fast_timing();
    for (size_t i = 1; i < 6; ++i) {
        // The nanosecond difference divided by 1000000 gives whole milliseconds, truncated.
        const auto gap = milliseconds((std::stoll(times[i]) - std::stoll(times[i - 1])) / 1000000);
        EXPECT_GE(gap, restart_backoff(i - 1, timing.backoff_base, timing.backoff_cap)) << "restart " << i;
    }
    EXPECT_GE(f.state->restarts.load(), 5u);
    // The status may be read while a restarted run is up or while the watcher waits out the
    // backoff, so both texts are accepted.
    EXPECT_TRUE(f.status() == "online" ||
                f.status() == "Düğüm kapandı (çıkış Some(1)); yeniden başlatılıyor.")
        << f.status();
}

// The script exits on its first run and stays up from the second. restarts rises to 1, then
// returns to 0 once the second run has lasted long enough, which must happen within 30 seconds.
TEST(Watcher, StableRunResetsTheCount) {
    StateFixture f;
    const auto starts = f.dir / "starts.txt";
    // The first run ends at once, the second stays up.
    f.build(f.stand_in_node("echo x >> " + starts.string() + "; [ $(wc -l < " + starts.string() +
                            ") -ge 2 ] && exec sleep 60; exit 1"),
            StateFixture::paired());
    start_runner(f.state);
    ASSERT_TRUE(wait_until([&] { return f.state->restarts.load() == 1; }));
    ASSERT_TRUE(wait_until([&] { return lines(starts).size() == 2; }));
    ASSERT_TRUE(wait_until([&] { return f.state->restarts.load() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(f.status(), "online");
}

// Exit code 3 gives kPairingRefused. With base and cap both set to 30 seconds, no second start
// comes during the check, so restarts stays 1. A SIGTERM ends the node without an exit code, which
// shows as "None" in the text.
TEST(Watcher, RefusedDeviceAndSignalTexts) {
    StateFixture f;
    SupervisionTiming slow = StateFixture::fast_timing();
    slow.backoff_base = slow.backoff_cap = std::chrono::seconds(30);
    const auto starts = f.dir / "starts.txt";
    f.build(f.stand_in_node("echo x >> " + starts.string() + "; exit 3"), StateFixture::paired(), slow);
    start_runner(f.state);
    ASSERT_TRUE(wait_until([&] { return f.status() == texts::kPairingRefused; })) << f.status();
    EXPECT_EQ(f.state->restarts.load(), 1u);

    StateFixture g;
    g.build(g.stand_in_node("exec sleep 60"), StateFixture::paired(), slow);
    start_runner(g.state);
    const pid_t pid = *sidecar_status(*g.state).pid;
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(wait_until([&] { return g.status() == "Düğüm kapandı (çıkış None); yeniden başlatılıyor."; }))
        << g.status();
}

// After a refused-device exit, the watcher still launches the node again under fast timing.
TEST(Watcher, RefusedDeviceIsStartedAgain) {
    StateFixture f;
    const auto starts = f.dir / "starts.txt";
    f.build(f.stand_in_node("echo x >> " + starts.string() + "; exit 3"), StateFixture::paired());
    start_runner(f.state);
    ASSERT_TRUE(wait_until([&] { return lines(starts).size() >= 2; }));
}

// Pausing kills and reaps the node, clears running and pid, sets paused and keeps the last status
// text. Three poll intervals later, the watcher has not started it again. The second toggle
// returns false (resumed) and starts the node again.
TEST(Pause, KillsTheNodeAndKeepsTheStatus) {
    StateFixture f;
    f.build(f.stand_in_node("exec sleep 60"), StateFixture::paired());
    start_runner(f.state);
    const pid_t pid = *sidecar_status(*f.state).pid;
    EXPECT_TRUE(toggle_pause(f.state));
    const auto status = sidecar_status(*f.state);
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.pid);
    EXPECT_TRUE(status.paused);
    EXPECT_EQ(status.status, "online");
    // Killed and reaped: no zombie is left behind.
    ASSERT_TRUE(wait_until([&] { return !velkarin::testing::procStat(pid); }))
        << "pid " << pid << " still there";
    std::this_thread::sleep_for(StateFixture::fast_timing().poll * 3);
    EXPECT_FALSE(sidecar_status(*f.state).running);

    EXPECT_FALSE(toggle_pause(f.state));
    EXPECT_TRUE(sidecar_status(*f.state).running);
}

// Pausing while the watcher waits out a 2-second backoff cancels the pending restart. After 3
// seconds only one start is recorded, and the exit text stays as the status.
TEST(Pause, DuringBackoffNoRestartFollows) {
    StateFixture f;
    SupervisionTiming timing = StateFixture::fast_timing();
    timing.backoff_base = std::chrono::seconds(2);
    const auto starts = f.dir / "starts.txt";
    f.build(f.stand_in_node("echo x >> " + starts.string() + "; exit 1"), StateFixture::paired(), timing);
    start_runner(f.state);
    const std::string exited = "Düğüm kapandı (çıkış Some(1)); yeniden başlatılıyor.";
    ASSERT_TRUE(wait_until([&] { return f.status() == exited; }));
    EXPECT_TRUE(toggle_pause(f.state));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(lines(starts).size(), 1u);
    EXPECT_FALSE(sidecar_status(*f.state).running);
    EXPECT_EQ(f.status(), exited);
}

// With a 1-second poll, sidecar_status itself notices the killed child and reports no run and no
// pid, while the status text stays "online". The exit is still left to the watcher, which counts
// one restart and launches a second run.
TEST(SidecarStatus, AnEndedNodeIsLeftForTheWatcher) {
    StateFixture f;
    SupervisionTiming timing = StateFixture::fast_timing();
    timing.poll = std::chrono::seconds(1);
    const auto starts = f.dir / "starts.txt";
    f.build(f.stand_in_node("echo x >> " + starts.string() + "; exec sleep 60"), StateFixture::paired(),
            timing);
    start_runner(f.state);
    ASSERT_TRUE(wait_until([&] { return lines(starts).size() == 1; }));
    const pid_t pid = *sidecar_status(*f.state).pid;
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !sidecar_status(*f.state).running; }));
    const auto seen = sidecar_status(*f.state);
    EXPECT_FALSE(seen.pid);
    EXPECT_EQ(seen.status, "online");
    // The watcher still sees the end and starts the node again.
    ASSERT_TRUE(wait_until([&] { return lines(starts).size() == 2; }));
    EXPECT_EQ(f.state->restarts.load(), 1u);
}

// The aggregate fields are, in order, running, pid, restarts, paused, allowTerminal, tokenSecured
// and status. A default response serialises pid as null and status as an empty string.
TEST(SidecarStatus, JsonShape) {
    SidecarStatusResponse r{true, 42, 3, false, true, true, "online"};
    EXPECT_EQ(
        sidecar_status_json(r),
        R"({"running":true,"pid":42,"restarts":3,"paused":false,"allowTerminal":true,"tokenSecured":true,"status":"online"})");
    EXPECT_EQ(
        sidecar_status_json({}),
        R"({"running":false,"pid":null,"restarts":0,"paused":false,"allowTerminal":false,"tokenSecured":false,"status":""})");
}

// While paused, toggle_terminal saves allow_terminal to ayarlar.json and leaves the token in the
// vault, but writes no dugum.json and starts nothing. Resuming launches the node and writes its
// settings with allowTerminal true.
TEST(ToggleTerminal, WhilePausedOnlySaves) {
    StateFixture f;
    f.build(f.stand_in_node("exec sleep 60"), StateFixture::paired());
    EXPECT_TRUE(toggle_pause(f.state));
    toggle_terminal(true, f.state);
    EXPECT_FALSE(sidecar_status(*f.state).running);
    EXPECT_FALSE(std::filesystem::exists(f.settings_dir() / "dugum.json"));
    EXPECT_EQ(parse_desktop_settings(readFileOr(f.settings_dir() / "ayarlar.json"))->allow_terminal, true);
    EXPECT_EQ(f.vault->tokens.at(f.settings_dir().string()), "tok-1");
    EXPECT_FALSE(toggle_pause(f.state));
    EXPECT_NE(readFileOr(f.settings_dir() / "dugum.json").find(R"("allowTerminal":true)"), std::string::npos);
}

// On a running node, toggle_terminal replaces it with a new process that carries the new setting,
// without counting a restart.
TEST(ToggleTerminal, RestartsARunningNode) {
    StateFixture f;
    f.build(f.stand_in_node("exec sleep 60"), StateFixture::paired());
    start_runner(f.state);
    const pid_t before = *sidecar_status(*f.state).pid;
    toggle_terminal(true, f.state);
    const auto after = sidecar_status(*f.state);
    ASSERT_TRUE(after.running);
    EXPECT_NE(*after.pid, before);
    EXPECT_TRUE(after.allow_terminal);
    EXPECT_NE(readFileOr(f.settings_dir() / "dugum.json").find(R"("allowTerminal":true)"), std::string::npos);
    EXPECT_EQ(f.state->restarts.load(), 0u);
}

}  // namespace
}  // namespace velkarin::desktop

// The office terminal with real shells on real pseudo-terminals and pipes.
#include <gtest/gtest.h>

#include <regex>

#include "process_support.hpp"
#include "recording_link.hpp"
#include "terminal/line_editor.hpp"
#include "terminal/terminal_host.hpp"
#include "terminal/terminal_paths.hpp"
#include "terminal/terminal_texts.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

using testing::TempDir;

// Whether process `pid` is gone (or only a zombie awaiting its parent).
bool processGone(pid_t pid) {
    auto stat = testing::procStat(pid);
    return !stat || stat->state == 'Z';
}

class Terminal : public ::testing::TestWithParam<bool> {
  protected:
    std::shared_ptr<TerminalHost> make(std::chrono::milliseconds idle = std::chrono::minutes(30)) {
        hub->executor = io.get_executor();
        hub->level = protocol::DeviceLevel::Approve;
        TerminalOptions o;
        o.allowed = [this] { return allowed; };
        o.workRoot = (home / "work").string();
        o.home = home.path().string();
        o.pty = GetParam();
        o.idle = idle;
        o.workers = workers;
        o.env = common::currentEnvironment();
        o.env["HOME"] = home.path().string();
        o.env["SHELL"] = "/bin/bash";
        o.env["PS1"] = "$ ";
        std::filesystem::create_directories(home / "work" / "proj");
        std::filesystem::create_directories(home / "src");
        host = std::make_shared<TerminalHost>(hub, std::move(o));
        return host;
    }
    void send(json::object message) {
        const std::string type(message.at("t").as_string());  // before the message is moved away
        host->receive(link, type, std::move(message));
    }
    void open(const std::string& id, const std::string& cwd = "") {
        json::object m{{"t", "term_open"}, {"id", id}, {"cols", 80}, {"rows", 24}};
        if (!cwd.empty()) m["cwd"] = cwd;
        send(std::move(m));
    }
    void type(const std::string& id, const std::string& data) {
        send({{"t", "term_in"}, {"id", id}, {"data", data}});
    }
    //! Types `command` and waits for `pattern` (a regular expression) in the output; its first
    //! group (empty when it has none or it did not appear).
    //! Patterns must not match the echo of the typed line: a pty shell echoes it, and after the
    //! line is accepted bash writes CR (behind a mode switch) before the command's own output,
    //! while the pipe backend's echo ends in CR LF; "[\r\n]out\r\n" fits both.
    std::string run(const std::string& id, const std::string& command, const std::string& pattern) {
        type(id, command + "\r");
        const std::regex re(pattern);
        std::smatch m;
        std::string out;
        EXPECT_TRUE(runUntil(io,
                             [&] {
                                 out = link->output(id);
                                 return std::regex_search(out, m, re);
                             }))
            << "waiting for " << pattern << " in " << out;
        return m.size() > 1 ? m[1].str() : std::string();
    }
    //! The number the shell prints for `expression`.
    pid_t number(const std::string& id, const std::string& label, const std::string& expression) {
        const std::string n =
            run(id, "echo " + label + "=" + expression + "Z", "[\r\n]" + label + "=(\\d+)Z\r\n");
        return n.empty() ? 0 : std::stoi(n);
    }

    asio::io_context io;
    //! Joined before `io` goes (declared after it).
    std::shared_ptr<common::WorkerPool> workers = std::make_shared<common::WorkerPool>(1);
    TempDir home;
    bool allowed = true;
    std::shared_ptr<HubContext> hub = std::make_shared<HubContext>();
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>(io.get_executor());
    std::shared_ptr<TerminalHost> host;
};

TEST_P(Terminal, EchoesResizesAndClosingLeavesNoProcess) {
    make();
    open("t1", "~/src");
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("term_opened", "t1").empty(); }))
        << json::value(link->sent.back());
    const auto opened = link->of("term_opened", "t1").front();
    EXPECT_EQ(opened.at("cwd").as_string(), (home / "src").string());
    EXPECT_EQ(opened.at("shell").as_string(), "bash");
    EXPECT_EQ(opened.at("pty").as_bool(), GetParam());

    run("t1", "echo hi", "[\r\n]hi\r\n");
    if (GetParam()) {
        send({{"t", "term_resize"}, {"id", "t1"}, {"cols", 100}, {"rows", 40}});
        run("t1", "stty size", "40 100");
    }
    const pid_t shell = number("t1", "SH", "$$");
    run("t1", "sleep 1000 & echo started", "[\r\n]started\r\n");
    const pid_t job = number("t1", "BG", "$!");
    ASSERT_GT(shell, 0);
    ASSERT_GT(job, 0);
    EXPECT_FALSE(processGone(job));

    send({{"t", "term_close"}, {"id", "t1"}});
    ASSERT_EQ(link->of("term_exit", "t1").size(), 1u);
    EXPECT_TRUE(link->of("term_exit", "t1").front().at("code").is_null());
    EXPECT_EQ(host->count(), 0u);
    EXPECT_TRUE(runUntil(io, [&] { return processGone(shell) && processGone(job); }))
        << "shell or its background job survived the close";
    runUntil(
        io, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(link->of("term_exit", "t1").size(), 1u) << "exactly one term_exit";
}

TEST_P(Terminal, AShellThatExitsFinishesWithItsCode) {
    make();
    open("t1");
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("term_opened", "t1").empty(); }));
    EXPECT_EQ(link->of("term_opened").front().at("cwd").as_string(), home.path().string());
    type("t1", "exit 3\r");
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("term_exit", "t1").empty(); }));
    const auto exit = link->of("term_exit", "t1").front();
    EXPECT_EQ(exit.at("code").as_int64(), 3);
    EXPECT_FALSE(exit.contains("reason"));
}

TEST_P(Terminal, OutputCutInsideACharacterArrivesWhole) {
    make();
    open("t1");
    run("t1", R"(printf '\303'; sleep 0.3; printf '\247\n'; echo done)", "[\r\n]done\r\n");
    const std::string out = link->output("t1");
    EXPECT_NE(out.find("ç"), std::string::npos);
    EXPECT_EQ(out.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
}

TEST_P(Terminal, IdleShellsCloseEvenWhilePrinting) {
    make(std::chrono::milliseconds(600));
    open("t1");
    type("t1", "while true; do echo x; sleep 0.05; done\r");
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("term_exit", "t1").empty(); }));
    EXPECT_EQ(link->of("term_exit", "t1").front().at("reason").as_string(), texts::kShellIdle);
}

TEST_P(Terminal, InputPutsTheIdleCloseOff) {
    make(std::chrono::milliseconds(800));
    open("t1");
    const auto opened = std::chrono::steady_clock::now();
    const auto exited = [&] { return !link->of("term_exit", "t1").empty(); };
    EXPECT_FALSE(runUntil(io, exited, std::chrono::milliseconds(500)));
    type("t1", "x");
    const auto typed = std::chrono::steady_clock::now();
    // Past the first idle time but not the one counted from the input: still open.
    EXPECT_FALSE(runUntil(io, exited, std::chrono::milliseconds(500)));
    ASSERT_TRUE(runUntil(io, exited));
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_GE(closed - typed, std::chrono::milliseconds(800));
    EXPECT_GE(closed - opened, std::chrono::milliseconds(1300));
    EXPECT_EQ(link->of("term_exit", "t1").front().at("reason").as_string(), texts::kShellIdle);
}

TEST_P(Terminal, FolderSuggestionsAreWalkedOffTheLoopAndAnswered) {
    make();
    send({{"t", "term_dirs"}, {"id", "d1"}});
    // The walk runs on the pool: nothing is answered before the loop runs again.
    EXPECT_TRUE(link->of("result", "d1").empty());
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("result", "d1").empty(); }));
    const auto answer = link->of("result", "d1").front();
    ASSERT_TRUE(answer.at("ok").as_bool()) << json::value(answer);
    std::vector<std::string> kinds;
    for (const auto& f : answer.at("data").as_array()) kinds.push_back(std::string(f.at("kind").as_string()));
    EXPECT_EQ(kinds, (std::vector<std::string>{"home", "work", "agent"}));
}

TEST_P(Terminal, ASlowPanelStopsTheReadingWithoutLosingOutput) {
    make();
    open("t1");
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("term_opened", "t1").empty(); }));
    link->blocked = true;
    type("t1", "seq 1 300000; echo END\r");
    runUntil(
        io, [] { return false; }, std::chrono::milliseconds(800));
    const size_t held = link->output("t1").size();
    runUntil(
        io, [] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(link->output("t1").size(), held) << "nothing is read while the panel is behind";
    link->unblock();
    ASSERT_TRUE(
        runUntil(io, [&] { return link->output("t1").find("\n300000\r\nEND\r\n") != std::string::npos; }));
    const std::string out = link->output("t1");
    EXPECT_NE(out.find("\r\n299999\r\n300000\r\n"), std::string::npos);
    // Before the output bash writes CR (pty); the pipe backend's echo ends in LF.
    EXPECT_TRUE(out.find("\r1\r\n2\r\n3\r\n") != std::string::npos ||
                out.find("\n1\r\n2\r\n3\r\n") != std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, Terminal, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pty" : "Pipe"; });

class TerminalRules : public Terminal {};

TEST_P(TerminalRules, RefusalsLimitsAndFolders) {
    make();
    struct Case {
        std::string name;
        std::function<void()> setup;
        std::string cwd;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"not allowed, paused",
         [&] {
             allowed = false;
             hub->paused = [] { return true; };
         },
         "", std::string(texts::kTerminalNotAllowed)},
        {"paused, read",
         [&] {
             allowed = true;
             hub->level = protocol::DeviceLevel::Read;
         },
         "", std::string(texts::kTerminalPaused)},
        {"read", [&] { hub->paused = [] { return false; }; }, "", std::string(texts::kTerminalReadOnly)},
        {"missing folder", [&] { hub->level = protocol::DeviceLevel::Auto; }, "nope",
         texts::folderMissing("nope")},
        {"a file", [&] { home.write("work/f.txt", "x"); }, "f.txt", texts::folderMissing("f.txt")},
    };
    for (const auto& c : cases) {
        c.setup();
        open("x" + std::to_string(&c - cases.data()), c.cwd);
        const auto exit = link->sent.back();
        EXPECT_EQ(exit.at("t").as_string(), "term_exit") << c.name;
        EXPECT_TRUE(exit.at("code").is_null()) << c.name;
        EXPECT_EQ(exit.at("reason").as_string(), c.reason) << c.name;
    }
    EXPECT_EQ(host->count(), 0u);

    open("p", "proj");
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("term_opened", "p").empty(); }));
    EXPECT_EQ(link->of("term_opened", "p").front().at("cwd").as_string(), (home / "work" / "proj").string());
    open("p");
    EXPECT_EQ(link->sent.back().at("reason").as_string(), texts::kShellIdTaken);
    for (int i = 1; i < TERMINAL_MAX_SESSIONS; ++i) open("s" + std::to_string(i));
    EXPECT_EQ(host->count(), 8u);
    open("ninth");
    EXPECT_EQ(link->sent.back().at("reason").as_string(), "düğümde aynı anda en çok 8 kabuk açılır");

    // Input for unknown shells and absurd sizes are ignored without answer.
    const size_t before = link->sent.size();
    type("ghost", "ls\r");
    send({{"t", "term_resize"}, {"id", "p"}, {"cols", 5000}, {"rows", 0}});
    EXPECT_EQ(link->sent.size(), before);

    // The level falls to "read": every shell closes with that refusal.
    hub->level = protocol::DeviceLevel::Read;
    host->levelChanged();
    EXPECT_EQ(host->count(), 0u);
    EXPECT_EQ(link->of("term_exit").size(), cases.size() + 2u + 8u);  // refusals, duplicate, ninth, closes
    EXPECT_EQ(link->of("term_exit").back().at("reason").as_string(), texts::kTerminalReadOnly);
    runUntil(
        io, [] { return false; }, std::chrono::milliseconds(100));
}

TEST_P(TerminalRules, PauseWhileShellsRunClosesThemOnInput) {
    make();
    open("t1");
    ASSERT_TRUE(runUntil(io, [&] { return !link->of("term_opened", "t1").empty(); }));
    hub->paused = [] { return true; };
    type("t1", "echo nope\r");
    ASSERT_EQ(link->of("term_exit", "t1").size(), 1u);
    EXPECT_EQ(link->of("term_exit", "t1").front().at("reason").as_string(), texts::kTerminalPaused);
}

INSTANTIATE_TEST_SUITE_P(Backends, TerminalRules, ::testing::Values(false));

TEST(LineEditor, EditsAndEchoesLikeATerminal) {
    LineEditor editor;
    auto e = editor.feed(
        "ab\x7f"
        "c\r");
    EXPECT_EQ(e.echo, "ab\b \bc\r\n");
    EXPECT_EQ(e.toShell, "ac\n");
    e = editor.feed(
        "xş\x08\x03"
        "y\x01\n");
    EXPECT_EQ(e.echo, "xş\b \b^C\r\ny\r\n");
    EXPECT_EQ(e.toShell, "y\n");
}

TEST(CrlfWriter, LineEndsBecomeCrLfAcrossChunks) {
    CrlfWriter w;
    EXPECT_EQ(w.convert("a\nb\r"), "a\r\nb\r");
    EXPECT_EQ(w.convert("\nc\n"), "\nc\r\n");
}

class RepoClones : public ::testing::Test {
  protected:
    void clone(const std::string& rel, const std::string& url) {
        const auto dir = root / rel;
        std::filesystem::create_directories(dir);
        ASSERT_EQ(testing::runProcess({"/usr/bin/git", "-C", dir.string(), "init", "-q"}).exitCode, 0);
        ASSERT_EQ(testing::runProcess({"/usr/bin/git", "-C", dir.string(), "remote", "add", "origin", url})
                      .exitCode,
                  0);
    }
    TempDir root;
};

TEST_F(RepoClones, FindsSshAndHttpsClonesButNeverInsideARepository) {
    clone("a/ssh", "git@github.com:Owner/Repo.git");
    clone("b/https", "https://github.com/owner/repo/");
    clone("b/https/inner", "https://github.com/owner/repo");
    clone("c/other", "https://github.com/xowner/repo");
    clone("node_modules/skipped", "https://github.com/owner/repo");
    auto found = findRepoClones("OWNER/repo", {root.path().string()});
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{(root / "a/ssh").string(), (root / "b/https").string()}));
}

TEST_F(RepoClones, SuggestionsListClonesThenHomeThenAgents) {
    clone("work/atlas", "git@github.com:o/r.git");
    std::filesystem::create_directories(root / "work" / ".hidden");
    auto noRepo = terminalFolders(std::nullopt, root.path().string(), std::nullopt);
    ASSERT_EQ(noRepo.size(), 1u);
    EXPECT_EQ(noRepo[0].at("kind").as_string(), "home");
    EXPECT_EQ(noRepo[0].at("label").as_string(), "Ev klasörü (" + root.path().string() + ")");

    const std::string work = (root / "work").string();
    auto all = terminalFolders(std::string("o/r"), root.path().string(), work);
    std::vector<std::string> kinds;
    for (const auto& f : all) kinds.push_back(std::string(f.at("kind").as_string()));
    EXPECT_EQ(kinds, (std::vector<std::string>{"repo", "home", "work", "agent"}));
    EXPECT_EQ(all[0].at("label").as_string(), "o/r · " + (root / "work/atlas").string());
    EXPECT_EQ(all[3].at("label").as_string(), "Ajan: atlas");
}

}  // namespace
}  // namespace velkarin::node_core

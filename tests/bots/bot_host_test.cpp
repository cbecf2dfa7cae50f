// The bots capability through the connection client: the hello's entry, admission in order, the
// one `exit` of every run, cancellation by message, lost connection and shutdown, and a real run
// with a stand-in runtime carried over the hub.
#include "bots/bot_host.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "connection/device_client.hpp"
#include "process_support.hpp"
#include "scripted_socket.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;

//! A `bot_run` text with the given run id and manifest members.
std::string botRun(const std::string& runId, const std::string& manifestExtra = "",
                   const std::string& botId = "b1") {
    const std::string manifest = R"({"name":"fiyat-takip","version":"1.0.0")" + manifestExtra + "}";
    return R"({"t":"bot_run","runId":")" + runId + R"(","botId":")" + botId + R"(","manifest":)" + manifest +
           R"(,"files":{"bot.ts":"export default async function run() { return 1; }","bot.json":)" +
           json::serialize(json::value(manifest)) + R"(},"timeoutSec":30})";
}

class BotHub : public ::testing::Test, protected ScriptedClient {
  protected:
    //! A client whose bot runs are `runner` (by default: log "başladı", then wait for cancellation).
    std::shared_ptr<DeviceClient> make(const std::function<void(BotHostOptions&)>& configure = {}) {
        DeviceClientOptions o = options();
        BotHostOptions bots;
        bots.chromium = [] { return true; };
        bots.run.workRoot = (dir / "work").string();
        bots.runner = [this](json::value msg, BotEmit emit, common::AbortSignal signal,
                             BotWritable) -> asio::awaitable<void> {
            const std::string runId(msg.at("runId").as_string());
            emit(protocol::botLog("info", "başladı"));
            auto wake = std::make_shared<asio::steady_timer>(io, asio::steady_timer::time_point::max());
            const size_t listener = signal.onAbort([wake] { wake->cancel(); });
            co_await wake->async_wait(asio::as_tuple(asio::use_awaitable));
            signal.remove(listener);
            cancelled.push_back(runId);
        };
        if (configure) configure(bots);
        o.bots = std::move(bots);
        return DeviceClient::create(io.get_executor(), std::move(o));
    }
    ScriptedSocket& socket() { return *sockets.back(); }
    void settle() {
        io.restart();
        io.poll();
    }
    //! Runs the loop until `done` holds (generous limit).
    bool until(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            io.restart();
            io.run_one_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    //! The bot events of run `runId`, in order.
    std::vector<json::object> eventsOf(const std::string& runId) const {
        std::vector<json::object> out;
        for (const auto& s : sockets)
            for (const auto& m : s->sent)
                if (m.at("t") == "bot_event" && m.at("runId").as_string() == runId) out.push_back(m);
        return out;
    }
    std::vector<std::string> typesOf(const std::string& runId) const {
        std::vector<std::string> out;
        for (const auto& e : eventsOf(runId)) out.emplace_back(e.at("type").as_string());
        return out;
    }

    testing::TempDir dir;
    asio::io_context io;
    std::vector<std::string> cancelled;
};

TEST_F(BotHub, TheHelloAnnouncesBotsAndAFailedBrowserCheckCountsAsNone) {
    auto client = make();
    client->start();
    socket().opened();
    settle();
    EXPECT_EQ(socket().sent.at(0).at("bots"), (json::object{{"chromium", true}, {"max", 2}}));

    auto failing =
        make([](BotHostOptions& o) { o.chromium = []() -> bool { throw std::runtime_error("x"); }; });
    failing->start();
    socket().opened();
    settle();
    EXPECT_EQ(socket().sent.at(0).at("bots"), (json::object{{"chromium", false}, {"max", 2}}));
}

TEST_F(BotHub, RefusalsComeInTheirOrderEachWithAnErrorAndAFailedExit) {
    auto client = make();
    client->start();
    socket().opened();
    socket().receive(R"({"t":"welcome","deviceId":"d1","level":"read"})");
    settle();

    struct Case {
        std::string runId, text, error;
        bool paused;
    };
    const Case cases[] = {
        // The message is checked before the pause, the pause before the level.
        {"r1", R"({"t":"bot_run","runId":"r1","manifest":{}})", "geçersiz bot çalışması: botId ", true},
        {"r2", botRun("r2"), "Düğümde Duraklat açık; kullanıcı devam ettirene kadar bot çalışmaz.", true},
        {"r3", botRun("r3", R"(,"sideEffects":true)"),
         "Bu cihaz yalnız okumaya açık; yan etkili bot çalışmaz.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runId);
        paused = c.paused;
        socket().receive(c.text);
        settle();
        const auto events = eventsOf(c.runId);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(std::string(events[0].at("message").as_string()).starts_with(c.error)) << events[0];
        EXPECT_EQ(events[1], (json::object{{"t", "bot_event"},
                                           {"runId", c.runId},
                                           {"type", "exit"},
                                           {"status", "failed"},
                                           {"durationMs", 0}}));
    }
    paused = false;

    // A run without side effects goes at level "read"; a second one with its id and a third run do not.
    socket().receive(botRun("a"));
    socket().receive(R"({"t":"config","level":"auto"})");
    socket().receive(botRun("b", R"(,"sideEffects":true)", "b2"));
    settle();
    EXPECT_EQ(client->runningBots(), 2u);
    EXPECT_EQ(activities, (std::vector<std::string>{"bot · fiyat-takip · b1", "bot · fiyat-takip · b2"}));
    socket().receive(botRun("a"));
    socket().receive(botRun("c"));
    settle();
    EXPECT_EQ(typesOf("a"), (std::vector<std::string>{"log", "error", "exit"}));
    EXPECT_EQ(eventsOf("a")[1].at("message"), "bu kimlikle bir bot çalışması zaten sürüyor");
    EXPECT_EQ(eventsOf("c")[0].at("message"), "düğüm meşgul (aynı anda en çok iki bot)");
    EXPECT_EQ(eventsOf("c")[1].at("status"), "failed");
    EXPECT_EQ(client->runningBots(), 2u);

    // bot_cancel for an unknown id does nothing; for a running one, the run ends "cancelled".
    socket().receive(R"({"t":"bot_cancel","runId":"nope"})");
    socket().receive(R"({"t":"bot_cancel","runId":"b"})");
    ASSERT_TRUE(until([&] { return client->runningBots() == 1; }));
    EXPECT_EQ(typesOf("b"), (std::vector<std::string>{"log", "exit"}));
    EXPECT_EQ(eventsOf("b").back().at("status"), "cancelled");
    EXPECT_EQ(cancelled, std::vector<std::string>{"b"});

    // A lost connection cancels the rest; nothing is sent on a later connection.
    socket().closed(1006);
    ASSERT_TRUE(until([&] { return client->runningBots() == 0; }));
    EXPECT_EQ(cancelled, (std::vector<std::string>{"b", "a"}));
    client->stop();
}

TEST_F(BotHub, EveryRunEndsWithExactlyOneExit) {
    auto client = make([this](BotHostOptions& o) {
        o.runner = [](json::value msg, BotEmit emit, common::AbortSignal,
                      BotWritable) -> asio::awaitable<void> {
            const std::string runId(msg.at("runId").as_string());
            if (runId == "throws") throw std::runtime_error(std::string(3000, 'e'));
            if (runId == "exits") {
                emit(protocol::botExit("ok", 12));
                emit(protocol::botLog("info", "sonra"));
                emit(protocol::botExit("failed", 13));
            }
            co_return;  // "silent" ends without any event
        };
        o.max = 3;
        (void)this;
    });
    client->start();
    socket().opened();
    socket().receive(R"({"t":"config","level":"auto"})");
    for (const char* id : {"throws", "exits", "silent"}) socket().receive(botRun(id));
    ASSERT_TRUE(until([&] { return client->runningBots() == 0; }));

    const auto thrown = eventsOf("throws");
    ASSERT_EQ(thrown.size(), 2u);
    EXPECT_EQ(thrown[0].at("message").as_string().size(), 2000u);
    EXPECT_EQ(thrown[1].at("status"), "failed");
    const auto exits = eventsOf("exits");
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].at("status"), "ok");
    EXPECT_EQ(exits[0].at("durationMs"), 12);
    EXPECT_EQ(typesOf("silent"), std::vector<std::string>{"exit"});
    EXPECT_EQ(eventsOf("silent")[0].at("status"), "failed");
}

TEST_F(BotHub, ShutdownCancelsAndAwaitsEveryRun) {
    auto client = make();
    client->start();
    socket().opened();
    socket().receive(R"({"t":"config","level":"auto"})");
    socket().receive(botRun("a"));
    socket().receive(botRun("b"));
    settle();
    ASSERT_EQ(client->runningBots(), 2u);
    bool done = false;
    asio::co_spawn(io, client->shutdown(), [&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(until([&] { return done; }));
    EXPECT_EQ(client->runningBots(), 0u);
    EXPECT_EQ(cancelled.size(), 2u);
}

// The real run over the hub: a stand-in runtime that logs, returns a result with a credential and
// stays until killed when told to; a lost connection kills it and removes its folder.
TEST_F(BotHub, ARealRunIsCarriedOverTheHubAndALostConnectionKillsIt) {
    const fs::path pidFile = dir / "runner.pid";
    const fs::path runtime = dir.write("runtime/node",
                                       "#!/bin/sh\necho $$ > '" + pidFile.string() +
                                           "'\njob=$(cat)\n"
                                           "echo '{\"type\":\"log\",\"text\":\"açıldı hunter22\"}'\n"
                                           "case \"$job\" in *stay*) exec sleep 300;; esac\n"
                                           "echo '{\"type\":\"result\",\"output\":{\"pw\":\"hunter22\"}}'\n",
                                       0755);
    dir.write("runtime/bot-runner.ts", "");
    dir.write("runtime/sites.mjs", "");
    fs::create_directories(dir / "library");
    auto client = make([&](BotHostOptions& o) {
        o.runner = nullptr;  // the real runBot
        o.run.execPath = runtime.string();
        o.run.runnerPath = (dir / "runtime/bot-runner.ts").string();
        o.run.sitesModulePath = (dir / "runtime/sites.mjs").string();
        o.run.playwrightDir = (dir / "library").string();
        o.run.launch = [](BotLaunchRequest) -> asio::awaitable<common::Result<BotBrowser>> {
            co_return BotBrowser{"ws://127.0.0.1:9/relay", []() -> asio::awaitable<void> { co_return; }};
        };
    });
    client->start();
    socket().opened();
    socket().receive(R"({"t":"config","level":"auto"})");
    const std::string secrets = R"(,"secrets":{"shop":{"pass":"hunter22"}})";
    std::string run = botRun("ok");
    run.insert(run.size() - 1, secrets);
    socket().receive(run);
    ASSERT_TRUE(until([&] { return client->runningBots() == 0; }));
    EXPECT_EQ(typesOf("ok"), (std::vector<std::string>{"log", "result", "exit"}));
    EXPECT_EQ(eventsOf("ok")[0].at("text"), "açıldı ••••");
    EXPECT_EQ(eventsOf("ok")[1].at("output"), (json::object{{"pw", "••••"}}));
    EXPECT_EQ(eventsOf("ok")[2].at("status"), "ok");

    std::string stay = botRun("stay");
    stay.insert(stay.size() - 1, R"(,"input":{"mode":"stay"})");
    socket().receive(stay);
    ASSERT_TRUE(until([&] { return eventsOf("stay").size() == 1; }));
    const auto pid = static_cast<pid_t>(std::stol(testing::readFile(pidFile)));
    socket().closed(1006);
    ASSERT_TRUE(until([&] { return client->runningBots() == 0; }));
    const auto stat = testing::procStat(pid);
    EXPECT_TRUE(!stat || stat->state == 'Z');
    EXPECT_FALSE(fs::exists(dir / "work/.bots/stay"));
    client->stop();
}

}  // namespace
}  // namespace velkarin::node_core

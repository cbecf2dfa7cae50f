// velkarin-node run against the devpanel over real loopback sockets.
#include <signal.h>

#include <gtest/gtest.h>

#include "node_fixture.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
using testing::BackgroundProcess;
using testing::kDev;
using testing::NodeAgainstDevpanel;

std::vector<json::object> logLines(const std::string& out) {
    std::vector<json::object> lines;
    size_t start = 0;
    while (start < out.size()) {
        const size_t end = out.find('\n', start);
        if (end == std::string::npos) break;
        auto v = common::parseJson(out.substr(start, end - start));
        if (v && v->is_object()) lines.push_back(v->as_object());
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> messagesOf(const std::string& out) {
    std::vector<std::string> msgs;
    for (const auto& l : logLines(out)) msgs.emplace_back(l.at("msg").as_string());
    return msgs;
}

std::vector<int64_t> offlineRetries(const std::string& out) {
    std::vector<int64_t> retries;
    for (const auto& l : logLines(out))
        if (l.at("msg").as_string() == "offline") retries.push_back(l.at("retryInMs").as_int64());
    return retries;
}

TEST(NodeConnection, SaysHelloFollowsLevelsAndStopsOnSigterm) {
    NodeAgainstDevpanel env;
    auto& node = env.start({"--max-turns", "3", "--work-root", "w"});
    const auto hello = env.hello();
    EXPECT_EQ(hello.at("version").as_string(), "0.1.0");
    EXPECT_EQ(hello.at("platform").as_string(), "linux");
    EXPECT_FALSE(hello.at("name").as_string().empty());
    EXPECT_EQ(hello.at("runner").at("workRoot").as_string(), (env.home.path() / "w").string());
    EXPECT_TRUE(hello.at("runner").at("clis").is_array());
    EXPECT_EQ(hello.at("verify"), true);
    ASSERT_TRUE(node.waitForOutput("bağlı · "));

    env.panel.setLevel(kDev, "auto", false);
    ASSERT_TRUE(node.waitForOutput("\"bağlı · Tam otomatik · sert sınır kapalı\""));
    // The same state again is not logged twice.
    env.panel.setLevel(kDev, "auto", false);
    auto pong = env.request({{"t", "ping"}}, "pong", "");
    EXPECT_EQ(pong.at("t").as_string(), "pong");

    node.signal(SIGTERM);
    ASSERT_EQ(node.wait(), 0);
    const auto lines = logLines(node.out());
    ASSERT_FALSE(lines.empty());
    const auto& first = lines.front();
    EXPECT_EQ(first.at("msg").as_string(), "düğüm açılıyor");
    EXPECT_EQ(first.at("panelUrl").as_string(), env.panel.url());
    EXPECT_EQ(first.at("workRoot").as_string(), (env.home.path() / "w").string());
    EXPECT_EQ(first.at("maxTurns").as_int64(), 3);
    EXPECT_EQ(first.at("terminal").as_bool(), false);
    EXPECT_EQ(first.at("version").as_string(), "0.1.0");
    const auto msgs = messagesOf(node.out());
    EXPECT_EQ(std::count(msgs.begin(), msgs.end(), "bağlı · Tam otomatik · sert sınır kapalı"), 1);
    EXPECT_EQ(msgs.at(1), "connecting");
    const auto& last = lines.back();
    EXPECT_EQ(last.at("msg").as_string(), "kapanıyor");
    EXPECT_EQ(last.at("signal").as_string(), "SIGTERM");
    EXPECT_EQ(last.at("runningTurns").as_int64(), 0);
    EXPECT_EQ(node.out().find(NodeAgainstDevpanel::kToken), std::string::npos) << "the token is never logged";
}

TEST(NodeConnection, EveryRequestGetsItsOneAnswer) {
    NodeAgainstDevpanel env;
    env.start();
    env.hello();

    // Frames that are not JSON objects, unknown types and requests without a text id are ignored.
    env.panel.send(kDev, json::value("not json"));
    env.panel.send(kDev, json::array{1, 2});
    env.panel.send(kDev, {{"t", "shutdown"}});
    env.panel.send(kDev, {{"t", "call"}, {"id", 7}, {"action", "screenshot"}});

    auto turn = env.request({{"t", "run"}, {"id", "r1"}, {"body", json::object{}}}, "run_event", "r1");
    EXPECT_EQ(turn.at("event").at("type").as_string(), "error");
    EXPECT_TRUE(turn.at("event").at("message").as_string().starts_with("geçersiz tur: ")) << turn;

    auto keys = env.request({{"t", "keys"}, {"id", "k1"}, {"op", "keys_nope"}}, "result", "k1");
    EXPECT_FALSE(keys.at("ok").as_bool());
    EXPECT_TRUE(keys.at("error").as_string().starts_with("geçersiz anahtar çağrısı: ")) << keys;

    auto verify = env.request({{"t", "verify"}, {"id", "v1"}}, "result", "v1");
    EXPECT_TRUE(verify.at("error").as_string().starts_with("geçersiz doğrulama: ")) << verify;

    auto mirror = env.request({{"t", "mirror"}, {"id", "m1"}, {"op", "mirror_nope"}}, "result", "m1");
    EXPECT_TRUE(mirror.at("error").as_string().starts_with("geçersiz ayna çağrısı: ")) << mirror;

    auto badCall = env.request({{"t", "call"}, {"id", "c1"}, {"action", "read_file"}}, "result", "c1");
    EXPECT_FALSE(badCall.at("ok").as_bool());
    EXPECT_TRUE(badCall.at("error").as_string().starts_with("geçersiz çağrı: ")) << badCall;

    // The devpanel grants "approve" by default: an acting action needs the user's approval.
    auto write = env.request({{"t", "call"},
                              {"id", "c2"},
                              {"action", "write_file"},
                              {"params", {{"path", "x.txt"}, {"content", "hi"}}}},
                             "result", "c2");
    EXPECT_FALSE(write.at("ok").as_bool());
    EXPECT_FALSE(write.at("error").as_string().empty());
    ASSERT_TRUE(env.node->waitForOutput("reddedildi · write_file · "));

    auto termOpen =
        env.request({{"t", "term_open"}, {"id", "s1"}, {"cols", 80}, {"rows", 24}}, "term_exit", "s1");
    EXPECT_TRUE(termOpen.at("code").is_null());
    // Started without --allow-terminal: the node has a terminal but the user has not permitted it.
    EXPECT_TRUE(termOpen.at("reason").as_string().starts_with("Bu düğümde terminal kapalı.")) << termOpen;
    auto dirs = env.request({{"t", "term_dirs"}, {"id", "d1"}}, "result", "d1");
    ASSERT_TRUE(dirs.at("ok").as_bool()) << dirs;
    EXPECT_EQ(dirs.at("data").as_array().at(0).at("kind").as_string(), "home");

    env.panel.send(kDev, {{"t", "bot_run"}, {"runId", "b1"}});
    std::vector<testing::DevpanelMessage> botEvents;
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] { return (botEvents = env.panel.waitFor(kDev, "bot_event", "b1")).size() >= 2; },
        std::chrono::seconds(5)));
    EXPECT_EQ(botEvents[0].message.at("type").as_string(), "error");
    // The node finds its bot runtime beside it in the build tree, so it reads the request and
    // refuses it as invalid.
    EXPECT_TRUE(botEvents[0].message.at("message").as_string().starts_with("geçersiz bot çalışması: "))
        << botEvents[0].message;
    EXPECT_EQ(botEvents[1].message.at("type").as_string(), "exit");
    EXPECT_EQ(botEvents[1].message.at("status").as_string(), "failed");

    // Nothing answered the ignored frames: exactly one result per request id.
    EXPECT_EQ(env.panel.waitFor(kDev, "result", "c1").size(), 1u);
    EXPECT_TRUE(env.panel.waitFor(kDev, "result", "7", std::chrono::milliseconds(200)).empty());
}

TEST(NodeConnection, MessagesWithLoneSurrogatesOrDeepNestingAreAnswered) {
    NodeAgainstDevpanel env;
    env.start();
    env.hello();
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };

    // JavaScript writes half a surrogate pair when it cuts a text inside an emoji.
    env.panel.send(
        kDev, json::value(R"({"t":"call","id":"s1","action":"list_dir","params":{"path":"yok\ud83d"}})"));
    ASSERT_EQ(env.panel.waitFor(kDev, "result", "s1").size(), 1u) << env.node->out();

    // Inputs and schemas may nest: 200 levels are read like any message.
    env.panel.send(kDev, json::value(R"({"t":"bot_run","runId":"b1","input":{"x":)" + nested(200) + "}}"));
    std::vector<testing::DevpanelMessage> bot;
    ASSERT_TRUE(BackgroundProcess::waitUntil(
        [&] { return (bot = env.panel.waitFor(kDev, "bot_event", "b1")).size() >= 2; },
        std::chrono::seconds(10)));
    EXPECT_EQ(bot[1].message.at("type").as_string(), "exit");

    // Deeper than the node reads: refused as invalid, still with exactly one answer.
    env.panel.send(kDev, json::value(R"({"t":"call","id":"d1","action":"screenshot","params":{"x":)" +
                                     nested(1500) + "}}"));
    const auto deep = env.panel.waitFor(kDev, "result", "d1");
    ASSERT_EQ(deep.size(), 1u) << env.node->out();
    EXPECT_EQ(deep[0].message.at("error").as_string(),
              "geçersiz çağrı: ileti çok derin iç içe (en çok 1000 düzey)");
    env.panel.send(kDev, json::value(R"({"t":"run","id":"r1","body":)" + nested(1500) + "}"));
    const auto turn = env.panel.waitFor(kDev, "run_event", "r1");
    ASSERT_EQ(turn.size(), 1u);
    EXPECT_EQ(turn[0].message.at("event").at("message").as_string(),
              "geçersiz tur: ileti çok derin iç içe (en çok 1000 düzey)");
}

TEST(NodeConnection, RefusedDeviceEndsWithThree) {
    for (const std::string how : {"close4001", "upgrade401"}) {
        SCOPED_TRACE(how);
        NodeAgainstDevpanel env;
        if (how == "upgrade401") env.panel.refuse(401, 1);
        auto& node = env.start();
        if (how == "close4001") {
            env.hello();
            env.panel.close(kDev, 4001, "revoked");
        }
        ASSERT_EQ(node.wait(), 3) << node.out() << node.err();
        EXPECT_EQ(
            node.err(),
            "Eşleşme iptal edilmiş ya da anahtar geçersiz; yeniden eşle: velkarin-node pair --url … --code "
            "…\n");
        EXPECT_EQ(messagesOf(node.out()).back(), "unauthorized");
    }
}

TEST(NodeConnection, ReconnectsWithBackOffAfterFailures) {
    NodeAgainstDevpanel env;
    env.panel.refuse(502, 2);
    auto& node = env.start();
    env.hello();  // after two refused upgrades: 1 s, then 2 s
    EXPECT_EQ(offlineRetries(node.out()), (std::vector<int64_t>{1000, 2000}));

    // An open resets the sequence: a dropped connection is retried after 1 s again.
    const auto before = env.panel.waitFor(kDev, "hello").back().seq;
    env.panel.close(kDev, 1000, "", true);
    env.hello(before);
    EXPECT_EQ(offlineRetries(node.out()), (std::vector<int64_t>{1000, 2000, 1000}));
}

TEST(NodeConnection, LeaksNoDescriptorAcrossReconnects) {
    NodeAgainstDevpanel env;
    auto& node = env.start();
    uint64_t seq = env.panel.waitFor(kDev, "hello").back().seq;
    const size_t baseline = node.openFileCount();
    for (int i = 0; i < 20; ++i) {
        env.panel.close(kDev, i % 2 ? 1001 : 1000, "", i % 3 == 0);
        seq = env.panel.waitFor(kDev, "hello", "", std::chrono::seconds(10), seq).back().seq;
    }
    EXPECT_EQ(node.openFileCount(), baseline);
    node.signal(SIGINT);
    EXPECT_EQ(node.wait(), 0);
}

}  // namespace
}  // namespace velkarin

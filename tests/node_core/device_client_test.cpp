// The connection client against a scripted socket: what it sends, reports and decides.
#include "connection/device_client.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "scripted_socket.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

// make() wires every callback to a recording member (urls, headers, sockets, states, activities),
// then lets configure adjust the options before the client is created.
class Client : public ::testing::Test {
  protected:
    std::shared_ptr<DeviceClient> make(const std::function<void(DeviceClientOptions&)>& configure = {}) {
        DeviceClientOptions o;
        o.panelUrl = "http://127.0.0.1:3000";
        o.token = "tok";
        o.hello = {"kutu", "linux", "x64", "0.1.0"};
        // Each connection attempt records its URL and headers and returns a new ScriptedSocket
        // holding the client's handlers, so tests drive events through socket().
        o.socket = [this](const std::string& url, const common::HttpHeaders& headers,
                          WsConnection::Handlers h) {
            urls.push_back(url);
            this->headers = headers;
            sockets.push_back(std::make_shared<ScriptedSocket>(std::move(h)));
            return sockets.back();
        };
        o.onState = [this](const ConnectionState& s) { states.push_back(s); };
        o.paused = [this] { return paused; };
        o.onActivity = [this](const std::string& line) { activities.push_back(line); };
        if (configure) configure(o);
        return DeviceClient::create(io.get_executor(), std::move(o));
    }
    ScriptedSocket& socket() { return *sockets.back(); }

    asio::io_context io;
    std::vector<std::string> urls;
    common::HttpHeaders headers;
    std::vector<std::shared_ptr<ScriptedSocket>> sockets;
    std::vector<ConnectionState> states;
    bool paused = false;
    std::vector<std::string> activities;

    //! The `result` answering `id`, running the loop until it has been sent.
    json::object resultFor(const std::string& id) {
        // Scans what has been sent, otherwise runs one handler for up to 100 ms. After 30 s it
        // throws, so a missing answer fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            for (const auto& m : socket().sent)
                if (m.at("t") == "result" && m.at("id").as_string() == id) return m;
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no result for " + id);
            io.restart();
            io.run_one_for(std::chrono::milliseconds(100));
        }
    }
};

// Host and port are kept, path and query are dropped and replaced, and http/https become ws/wss.
TEST(DeviceWsUrl, PathReplacedSchemeFollowsTheOrigin) {
    struct Case {
        std::string origin, ws;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:3000", "ws://127.0.0.1:3000/api/devices/ws"},
        {"https://panel.example.com", "wss://panel.example.com/api/devices/ws"},
        {"https://panel.example.com:8443/office?x=1", "wss://panel.example.com:8443/api/devices/ws"},
        {"http://localhost", "ws://localhost/api/devices/ws"},
    };
    for (const auto& c : cases) EXPECT_EQ(*deviceWsUrl(c.origin), c.ws) << c.origin;
}

// The delay is 1000 · 2^attempt capped at 60000: attempt 5 gives 32000, and attempt 6 would give
// 64000, so it is capped. An attempt count as large as 1000 still yields the cap.
TEST(ReconnectDelay, DoublesFromOneSecondUpToOneMinute) {
    const std::vector<int> expected = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reconnectDelayMs(static_cast<int>(i)), expected[i]) << i;
    EXPECT_EQ(reconnectDelayMs(1000), MAX_BACKOFF_MS);
}

TEST_F(Client, SaysHelloAndAnswersPingEvenBeforeTheWelcome) {
    auto client = make();
    client->start();
    // start() creates the socket synchronously, so the URL and the bearer header are known before
    // the loop runs.
    ASSERT_EQ(urls, (std::vector<std::string>{"ws://127.0.0.1:3000/api/devices/ws"}));
    EXPECT_EQ(headers, (common::HttpHeaders{{"authorization", "Bearer tok"}}));
    EXPECT_EQ(states.at(0).status, "connecting");

    socket().opened();
    socket().receive(R"({"t":"ping"})");
    // The pong is sent from the receive handler itself, while the hello goes out only when the
    // loop is polled, which is why the pong comes first.
    io.poll();
    ASSERT_EQ(socket().sent.size(), 2u);
    EXPECT_EQ(socket().sent[0].at("t"), "pong");
    const auto& hello = socket().sent[1];
    EXPECT_EQ(hello.at("t"), "hello");
    EXPECT_EQ(hello.at("name"), "kutu");
    // Without runner options the hello has neither a runner nor a verify member.
    EXPECT_FALSE(hello.contains("runner"));
    EXPECT_FALSE(hello.contains("verify"));
}

TEST_F(Client, LevelsFollowWelcomeAndConfig) {
    auto client = make();
    client->start();
    socket().opened();
    // Before any welcome or config, the level is Read and the hard floor is on.
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Read);
    EXPECT_TRUE(client->hardFloor());

    // A config alone marks the client online, with an empty device id.
    socket().receive(R"({"t":"config","level":"auto","hardFloor":false})");
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Auto);
    EXPECT_FALSE(client->hardFloor());
    EXPECT_EQ(states.back().status, "online");
    EXPECT_EQ(states.back().deviceId, "");

    // A welcome without level grants "read"; without hardFloor the floor is on again.
    socket().receive(R"({"t":"welcome","deviceId":42})");
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Read);
    EXPECT_TRUE(client->hardFloor());
    EXPECT_EQ(states.back().deviceId, "42");
    socket().receive(R"({"t":"welcome","deviceId":"d","level":"approve","hardFloor":"false"})");
    EXPECT_EQ(client->level(), protocol::DeviceLevel::Approve);
    EXPECT_TRUE(client->hardFloor()) << "only a plain false switches the floor off";
}

TEST_F(Client, RefusalsEndTheAttemptsOtherClosesRetry) {
    // Two forms of refusal: close code 4001 after opening, or HTTP 401 during the upgrade followed
    // by an abnormal close.
    for (const std::string how : {"4001", "401"}) {
        SCOPED_TRACE(how);
        sockets.clear();
        states.clear();
        auto client = make();
        client->start();
        if (how == "401") {
            socket().handlers.onUpgradeStatus(401);
            socket().closed(kCloseAbnormal);
        } else {
            socket().opened();
            socket().closed(4001);
        }
        // 1300 ms is longer than the first 1000 ms delay, so any retry would have created a second
        // socket.
        io.run_for(std::chrono::milliseconds(1300));
        io.restart();
        EXPECT_EQ(states.back().status, "unauthorized");
        EXPECT_EQ(sockets.size(), 1u) << "no reconnection";
    }

    sockets.clear();
    states.clear();
    auto client = make();
    client->start();
    // A 502 is not a refusal: the client goes offline with retryInMs 1000, the first backoff step.
    socket().handlers.onUpgradeStatus(502);
    socket().closed(kCloseAbnormal);
    EXPECT_EQ(states.back().status, "offline");
    EXPECT_EQ(states.back().retryInMs, 1000);
    io.run_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(sockets.size(), 2u) << "retried after the delay";
    client->stop();
    // stop() closes the current socket with the normal code 1000.
    EXPECT_EQ(sockets.back()->closedWith, 1000);
}

TEST_F(Client, CapabilitiesAnnounceThemselvesAndAnswerTheirRequests) {
    // This local flag shadows the fixture's paused, and the option below is replaced so it reads
    // this one.
    bool paused = false;
    auto client = make([&](DeviceClientOptions& o) {
        o.runner.emplace();
        o.runner->workRoot = "/nowhere";
        o.terminal.emplace();
        o.terminal->allowed = [] { return true; };
        o.terminal->pty = true;
        o.paused = [&paused] { return paused; };
    });
    client->start();
    socket().opened();
    io.poll();
    const auto& hello = socket().sent.at(0);
    EXPECT_EQ(hello.at("verify"), true);
    EXPECT_EQ(hello.at("runner").at("workRoot"), "/nowhere");
    EXPECT_EQ(hello.at("terminal"), (json::object{{"allowed", true}, {"pty", true}}));

    // Verification refusals in order: pause, level "read", an invalid call.
    auto verify = [&](const std::string& id, const std::string& extra) {
        socket().receive(R"({"t":"verify","id":")" + id + R"(")" + extra + "}");
        return std::string(socket().sent.back().at("error").as_string());
    };
    paused = true;
    EXPECT_EQ(verify("v1", ""), "Düğümde Duraklat açık; doğrulama koşulmadı.");
    paused = false;
    // The level is still Read here, so the read-only refusal comes after the pause check.
    EXPECT_EQ(verify("v2", ""),
              "Bu cihaz yalnız okumaya açık; doğrulama komutu koşmaz (Ayarlar → Cihazlar).");
    // Once the level is auto, the request reaches validation, where cwd "../x" fails because it
    // leaves the folder.
    socket().receive(R"({"t":"config","level":"auto"})");
    const std::string step = R"({"id":"a","label":"A","run":"true","kind":"test","cwd":"../x"})";
    EXPECT_EQ(verify("v3", R"(,"agentId":"atlas","steps":[)" + step + "]"),
              "geçersiz doğrulama: yol göreli olmalı ve klasörün dışına çıkmamalı");
    EXPECT_EQ(socket().sent.back().at("id"), "v3");

    // The terminal refuses with its own texts; a node without the permission says so.
    paused = true;
    socket().receive(R"({"t":"term_open","id":"t1","cols":80,"rows":24})");
    EXPECT_EQ(socket().sent.back().at("t"), "term_exit");
    EXPECT_EQ(socket().sent.back().at("reason"),
              "Düğümde Duraklat açık; kullanıcı devam ettirene kadar terminal açılmaz.");
    // Announces the current terminal capabilities again without any request.
    client->terminalChanged();
    EXPECT_EQ(socket().sent.back(), (json::object{{"t", "term_caps"}, {"allowed", true}, {"pty", true}}));
}

TEST_F(Client, WithoutTheCapabilitiesTheirRequestsAreRefused) {
    // Default options include no runner, terminal or verify support, so each request type gets its
    // own refusal.
    auto client = make();
    client->start();
    socket().opened();
    socket().receive(R"({"t":"verify","id":"v1"})");
    EXPECT_EQ(socket().sent.back().at("error"), "Bu düğüm tur almıyor; doğrulama koşmaz.");
    socket().receive(R"({"t":"term_open","id":"t1","cols":80,"rows":24})");
    EXPECT_EQ(socket().sent.back().at("reason"), "bu düğüm terminal açmıyor (sürüm eski)");
    socket().receive(R"({"t":"run","id":"r1","body":{}})");
    EXPECT_EQ(socket().sent.back().at("event").at("message"), "bu düğüm tur almıyor");
}

// Balanced nesting of the given depth, for example nested(2) is "[[]]".
std::string nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The answers the client sent to requests with `id` (results, run events and bot events).
std::vector<json::object> answersTo(const ScriptedSocket& socket, const std::string& id) {
    std::vector<json::object> out;
    for (const auto& m : socket.sent) {
        // Bot events carry the request's id in runId; other answers carry it in id. Non-string ids
        // are skipped.
        const auto* key = m.if_contains(m.at("t") == "bot_event" ? "runId" : "id");
        if (key && key->is_string() && key->as_string() == id) out.push_back(m);
    }
    return out;
}

// Picks the error text from wherever each answer type keeps it.
std::string errorOf(const json::object& answer) {
    if (answer.at("t") == "run_event") return std::string(answer.at("event").at("message").as_string());
    if (answer.at("t") == "bot_event") return std::string(answer.at("message").as_string());
    return std::string(answer.at("error").as_string());
}

TEST_F(Client, EveryReadableOrUnreadableRequestGetsItsOneAnswer) {
    int actionsRun = 0;
    // Every action that gets past validation is counted and succeeds, and the runner's turn also
    // succeeds, so only refusals produce errors.
    auto client = make([&actionsRun](DeviceClientOptions& o) {
        o.deviceAction = [&actionsRun](std::string, json::object,
                                       common::AbortSignal) -> asio::awaitable<common::Result<json::value>> {
            ++actionsRun;
            co_return json::value("tamam");
        };
        o.runner =
            RunnerOptions{"/tmp", 2, nullptr,
                          [](json::value, TurnEventSink, TurnContext) -> asio::awaitable<common::Status> {
                              co_return common::Ok{};
                          }};
    });
    // The loop stops whenever it runs out of work; each step starts it again.
    const auto settle = [this] {
        io.restart();
        io.poll();
    };
    client->start();
    socket().opened();
    // The auto level lets valid calls actually run.
    socket().receive(R"({"t":"config","level":"auto"})");
    settle();

    const std::string tooDeep = "ileti çok derin iç içe (en çok 1000 düzey)";
    // A string of 2^20 characters: large but shallow, and expected to be accepted.
    const std::string large = "\"" + std::string(1u << 20, 'x') + "\"";
    std::string manyValues = "[";
    // 600001 numbers in about 1.2 MB, which trips the limit on values relative to message size.
    for (int i = 0; i < 600000; ++i) manyValues += "1,";
    manyValues += "1]";
    struct Case {
        std::string id, text, error;  //!< error: empty for an answer with `ok` true
    };
    const Case cases[] = {
        // A lone surrogate escape, as browsers write a text cut inside an emoji.
        {"c1", R"({"t":"call","id":"c1","action":"read_file","params":{"path":"a\ud83d"}})", ""},
        // Nesting that is read now: the unknown member is dropped by validation.
        {"c2", R"({"t":"call","id":"c2","action":"screenshot","x":)" + nested(200) + "}", ""},
        {"c3", R"({"t":"call","id":"c3","action":"screenshot","params":{"x":)" + nested(1500) + "}}",
         "geçersiz çağrı: " + tooDeep},
        {"c4", R"({"t":"call","action":"screenshot","id":"c4","x":)" + manyValues + "}",
         "geçersiz çağrı: ileti boyutuna göre çok fazla değer içeriyor"},
        {"c5", R"({"t":"call","action":"screenshot","id":"c5","x":)" + large + "}", ""},
        {"r1", R"({"t":"run","id":"r1","body":{"prompt":)" + nested(1500) + "}}", "geçersiz tur: " + tooDeep},
        {"m1", R"({"t":"mirror","id":"m1","x":)" + nested(1500) + "}", "geçersiz ayna çağrısı: " + tooDeep},
        {"v1", R"({"t":"verify","id":"v1","x":)" + nested(1500) + "}", "geçersiz doğrulama: " + tooDeep},
        {"k1", R"({"t":"keys","id":"k1","x":)" + nested(1500) + "}",
         "Bu düğüm API anahtarı tutmuyor (sürümü eski)."},
        // A call's id has the form of every request id: it is refused before anything runs.
        {"", R"({"t":"call","id":"","action":"screenshot"})", "geçersiz çağrı: en az 1 karakter olmalı"},
        // (an answer's id is cut to the 64 characters the panel accepts)
        {std::string(64, 'a'), R"({"t":"call","id":")" + std::string(65, 'a') + R"(","action":"screenshot"})",
         "geçersiz çağrı: en çok 64 karakter olmalı"},
    };
    // Each request, readable or not, must get exactly one answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.substr(0, 8));
        socket().receive(c.text);
        settle();
        const auto answers = answersTo(socket(), c.id);
        ASSERT_EQ(answers.size(), 1u);
        if (c.error.empty()) {
            EXPECT_EQ(answers[0].at("ok"), true) << answers[0];
        } else {
            EXPECT_EQ(errorOf(answers[0]), c.error);
        }
    }
    // The three valid calls are c1, c2 and c5.
    EXPECT_EQ(actionsRun, 3) << "only the three valid calls ran";

    // A bot run nested too deep ends like any refused bot run: an error, then its exit.
    socket().receive(R"({"t":"bot_run","runId":"b1","input":)" + nested(1500) + "}");
    const auto bot = answersTo(socket(), "b1");
    ASSERT_EQ(bot.size(), 2u);
    EXPECT_EQ(bot[0].at("type"), "error");
    EXPECT_EQ(bot[1].at("type"), "exit");
    EXPECT_EQ(bot[1].at("status"), "failed");

    // Without an id there is nothing to answer; a text that is not JSON is ignored as before.
    const size_t sent = socket().sent.size();
    socket().receive(R"({"t":"call","action":"screenshot","x":)" + nested(1500) + "}");
    socket().receive(R"({"t":"term_dirs","id":"d1","x":)" + nested(1500) + "}");
    socket().receive(R"({"t":"call","id":"c9")");
    settle();
    EXPECT_EQ(socket().sent.size(), sent);
}

TEST_F(Client, MirrorCallsArePausedValidatedAndCarriedOut) {
    // A temporary folder used as the mirror root.
    velkarin::testing::TempDir vault;
    auto client = make();
    client->start();
    socket().opened();
    const std::string root = vault.path().string();
    const std::string write = R"({"t":"mirror","id":"m1","op":"mirror_write","root":")" + root +
                              R"(","files":[{"path":"a.md","content":"merhaba"}]})";

    paused = true;
    socket().receive(write);
    // A paused node refuses the mirror write before touching the disk.
    EXPECT_EQ(resultFor("m1").at("error"), "Masaüstü uygulamasında Duraklat açık; ayna eşitlemesi bekliyor.");
    EXPECT_FALSE(std::filesystem::exists(vault / "a.md"));

    paused = false;
    // A write without a root fails validation.
    socket().receive(R"({"t":"mirror","id":"m2","op":"mirror_write","files":[]})");
    const auto invalid = resultFor("m2");
    EXPECT_FALSE(invalid.at("ok").as_bool());
    EXPECT_TRUE(invalid.at("error").as_string().starts_with("geçersiz ayna çağrısı: ")) << invalid;

    // The id appears before the root in the message, so the first "m1" found is the id; the same
    // write is sent again as m3.
    socket().receive(std::string(write).replace(write.find("m1"), 2, "m3"));
    const auto written = resultFor("m3");
    ASSERT_TRUE(written.at("ok").as_bool()) << written;
    EXPECT_EQ(written.at("data").at("written"), 1);
    std::ifstream in(vault / "a.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "merhaba");
    // The write reports exactly one activity line.
    EXPECT_EQ(activities, std::vector<std::string>{"ayna · mirror_write"});

    // A listing reports no activity; a refused path answers its message.
    socket().receive(R"({"t":"mirror","id":"m4","op":"mirror_list","root":")" + root + R"("})");
    EXPECT_EQ(resultFor("m4").at("data").at("files").as_array().size(), 1u);
    socket().receive(R"({"t":"mirror","id":"m5","op":"mirror_read","root":")" + root +
                     R"(","paths":["../x.md"]})");
    EXPECT_EQ(resultFor("m5").at("error"), "aynaya girmeyen yol: ../x.md");
    // The listing and the refused read added no further activity.
    EXPECT_EQ(activities.size(), 1u);
}

}  // namespace
}  // namespace velkarin::node_core

// The connection client's key calls and reports, against a scripted socket.
#include <gtest/gtest.h>

#include "connection/device_client.hpp"
#include "keys_support.hpp"
#include "scripted_socket.hpp"

namespace velkarin::node_core {
namespace {

using keys::checked;
using velkarin::testing::TempDir;

// Helpers such as options(), sockets, paused and activities are reached through the ScriptedClient
// base; this fixture adds the key store folder, the event loop and the counters.
class ClientKeys : public ::testing::Test, protected ScriptedClient {
  protected:
    // The runner's detect step reports two CLIs, claude signed in and pi not. The quota host
    // records how many CLIs it was asked about. With withKeys the client also gets a file key
    // store in dir, a check that counts its calls and always answers "blocked", and the
    // single-thread worker pool.
    std::shared_ptr<DeviceClient> make(bool withKeys, keys::KeyReportTimes times = {}) {
        DeviceClientOptions o = options();
        RunnerOptions runner;
        runner.workRoot = "/w";
        runner.detect = []() -> asio::awaitable<std::vector<protocol::HelloCli>> {
            co_return std::vector<protocol::HelloCli>{{"claude", "1", true, std::nullopt},
                                                      {"pi", "1", false, std::nullopt}};
        };
        o.quota = quota::QuotaHostOptions{[this](std::vector<protocol::HelloCli> clis)
                                              -> asio::awaitable<json::array> {
            // Lets a test confirm that the quota host sees the added api entry as well: 2 detected
            // + 1 = 3.
            quotaClis = clis.size();
            json::array items{json::object{
                {"cli", "claude"}, {"status", "no_token"}, {"plan", nullptr}, {"windows", json::array{}}}};
            co_return items;
        }};
        o.runner = std::move(runner);
        if (withKeys) {
            auto check = [this](json::object) -> asio::awaitable<json::object> {
                ++checks;
                co_return checked("blocked");
            };
            o.keys = keys::KeyHostOptions{keys::fileKeyStore(dir / "api-keys.json"), check, times};
            o.workers = pool;
        }
        return DeviceClient::create(io.get_executor(), std::move(o));
    }
    // Always the most recently created socket, so after a second make() it refers to the new
    // client's connection.
    ScriptedSocket& socket() { return *sockets.back(); }

    //! Runs the loop until `pred` holds (or a generous deadline passes).
    bool runUntil(const std::function<bool()>& pred) {
        // run_for stops the context once it runs out of work, so restart() is needed before each 5
        // ms slice; pred is rechecked between slices. The final pred() is returned so callers can
        // ASSERT on it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pred() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        return pred();
    }
    std::vector<json::object> sentOf(const std::string& type) {
        std::vector<json::object> out;
        for (const auto& m : socket().sent)
            if (m.at("t").as_string() == type) out.push_back(m);
        return out;
    }
    // Returns an empty object when no answer has been sent yet, which callers test with empty().
    json::object resultOf(const std::string& id) {
        for (const auto& m : socket().sent)
            if (m.at("t").as_string() == "result" && m.at("id").as_string() == id) return m;
        return {};
    }
    void receive(json::object m) { socket().receive(common::stringifyJson(m)); }
    // One JSON message per line, attached to failed assertions so the whole exchange can be read.
    std::string dump() {
        std::string out;
        for (const auto& m : socket().sent) out += common::stringifyJson(m) + "\n";
        return out;
    }

    TempDir dir;
    asio::io_context io;
    std::shared_ptr<common::WorkerPool> pool = std::make_shared<common::WorkerPool>(1);
    int checks = 0;
    size_t quotaClis = 0;
};

TEST_F(ClientKeys, RefusalsComeWithTheirTexts) {
    // Without key options, keys requests get the outdated-node refusal at once, without running
    // the loop.
    auto none = make(false);
    none->start();
    socket().opened();
    receive({{"t", "keys"}, {"id", "a"}, {"op", "keys_list"}});
    EXPECT_EQ(resultOf("a").at("error").as_string(), "Bu düğüm API anahtarı tutmuyor (sürümü eski).");
    // Stopping the first client before making the second means socket() now refers to the second
    // client's connection.
    none->stop();

    auto client = make(true);
    client->start();
    socket().opened();
    // The fixture's paused flag yields the pause refusal synchronously, before the request is
    // handled.
    paused = true;
    receive({{"t", "keys"}, {"id", "b"}, {"op", "keys_list"}});
    EXPECT_EQ(resultOf("b").at("error").as_string(), "Masaüstü uygulamasında Duraklat açık.");
    paused = false;
    // An unknown provider fails validation at once, with the invalid-call prefix.
    receive(
        {{"t", "keys"}, {"id", "c"}, {"op", "keys_add"}, {"provider", "nope"}, {"fields", json::object{}}});
    EXPECT_TRUE(resultOf("c").at("error").as_string().starts_with("geçersiz anahtar çağrısı: "));
    // Removing an unknown key needs the key store, which answers asynchronously, so the loop must
    // run before the answer appears.
    receive({{"t", "keys"}, {"id", "d"}, {"op", "keys_remove"}, {"keyId", "x"}});
    ASSERT_TRUE(runUntil([&] { return !resultOf("d").empty(); }));
    EXPECT_EQ(resultOf("d").at("error").as_string(), "anahtar bulunamadı");
    // A request too deep to read still gets the key store's own refusal.
    socket().receive(R"({"t":"keys","id":"e","x":)" + std::string(1500, '[') + std::string(1500, ']') + "}");
    ASSERT_TRUE(runUntil([&] { return !resultOf("e").empty(); }));
    EXPECT_EQ(resultOf("e").at("error").as_string(),
              "geçersiz anahtar çağrısı: ileti çok derin iç içe (en çok 1000 düzey)");
    client->stop();
}

TEST_F(ClientKeys, AnAddReportsTheKeysAnswersAndSaysHelloAgain) {
    auto client = make(true);
    client->start();
    socket().opened();
    // Right after connecting, the client sends one hello and one api_keys report.
    ASSERT_TRUE(runUntil([&] { return sentOf("hello").size() == 1 && sentOf("api_keys").size() == 1; }));
    const auto firstApi = sentOf("hello")[0].at("runner").at("clis").as_array();
    // Three entries: the two detected CLIs followed by the api entry.
    ASSERT_EQ(firstApi.size(), 3u);
    EXPECT_EQ(firstApi[2].at("name").as_string(), "api");  // after the detected CLIs
    EXPECT_FALSE(firstApi[2].at("signedIn").as_bool());
    EXPECT_EQ(sentOf("cli_quota").size(), 1u);
    EXPECT_EQ(quotaClis, 3u);

    receive({{"t", "keys"},
             {"id", "add"},
             {"op", "keys_add"},
             {"provider", "groq"},
             {"fields", json::object{{"apiKey", "gsk-1"}}}});
    ASSERT_TRUE(runUntil([&] { return sentOf("hello").size() == 2; })) << dump();
    // Order: the report, the answer, then the new hello.
    const auto& sent = socket().sent;
    // answerAt stays 0 if no answer is found, so the ASSERT_GT check also guarantees that answerAt
    // - 1 is a valid index.
    size_t answerAt = 0, secondHelloAt = 0, hellos = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].at("t").as_string() == "result" && sent[i].at("id").as_string() == "add") answerAt = i;
        if (sent[i].at("t").as_string() == "hello" && ++hellos == 2) secondHelloAt = i;
    }
    ASSERT_GT(answerAt, 0u);
    EXPECT_EQ(sent[answerAt - 1].at("t").as_string(), "api_keys");
    EXPECT_GT(secondHelloAt, answerAt);
    EXPECT_EQ(activities.back(), "anahtarlar · keys_add");
    // The key's check said "blocked": still not signed in.
    EXPECT_FALSE(sentOf("hello")[1].at("runner").at("clis").at(2).at("signedIn").as_bool());

    // The new hello restarted the reports: the stored views went out once more.
    ASSERT_TRUE(runUntil([&] { return sentOf("api_keys").size() == 3; })) << dump();
    // A check reports but says no new hello; a listing does neither.
    const size_t reports = sentOf("api_keys").size();
    receive({{"t", "keys"}, {"id", "chk"}, {"op", "keys_check"}});
    ASSERT_TRUE(runUntil([&] { return !resultOf("chk").empty(); }));
    receive({{"t", "keys"}, {"id", "ls"}, {"op", "keys_list"}});
    ASSERT_TRUE(runUntil([&] { return !resultOf("ls").empty(); }));
    // An extra 50 ms lets any late report arrive before counting, so an unexpected report from the
    // listing would be caught.
    io.restart();
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sentOf("api_keys").size(), reports + 1);  // keys_check's own report only
    EXPECT_EQ(sentOf("hello").size(), 2u);
    client->stop();
}

TEST_F(ClientKeys, TheBackgroundCheckRunsAfterTheFirstWaitThenPeriodically) {
    // A stored key is needed before start, otherwise the background check has nothing to check.
    ASSERT_TRUE(keys::fileKeyStore(dir / "api-keys.json")
                    ->write({keys::record("k", "groq", {{"apiKey", "g"}})})
                    .ok());
    // Both intervals are 20 ms; the test name reads them as the first wait and then the period.
    auto client = make(true, {std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
    client->start();
    socket().opened();
    // Three checks means the first run plus at least two periodic ones.
    ASSERT_TRUE(runUntil([&] { return checks >= 3; })) << checks << "\n" << dump();
    EXPECT_GE(sentOf("api_keys").size(), 3u);
    EXPECT_EQ(sentOf("api_keys").back().at("items").at(0).at("check").at("status").as_string(), "blocked");

    // Paused: runs are skipped. Closed: the timer stops.
    paused = true;
    const int before = checks;
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    // A run that had already started when the pause was set may still finish, hence before + 1.
    EXPECT_LE(checks, before + 1);  // at most the run already under way
    paused = false;
    // 1006 is the WebSocket code for an abnormal close.
    socket().closed(1006);
    const int atClose = checks;
    io.restart();
    io.run_for(std::chrono::milliseconds(100));
    EXPECT_LE(checks, atClose + 1);  // at most the run already under way
    client->stop();
}

}  // namespace
}  // namespace velkarin::node_core

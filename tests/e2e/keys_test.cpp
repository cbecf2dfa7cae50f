// The API key store end to end: the real node against the devpanel, its key checks going over real
// TLS to a stand-in of the provider's real host.
#include <dirent.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#include "node_fixture.hpp"
#include "stand_in_hosts.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::testing {
namespace {

namespace json = common::json;
using Clock = std::chrono::system_clock;

// The test key; its last four characters form the masked hint, and the test checks that it shows
// up in no command line, log or panel message.
const std::string kSecret = "gsk_E2E-SECRET-value-7Q9z";
// Passphrase of the backup; restoring with any other must fail.
const std::string kPassphrase = "uzun bir parola 42";

// Every process's command line, as /proc shows it.
std::string allCommandLines() {
    // Joins `/proc/<pid>/cmdline` of each process, one per line; arguments there are
    // NUL-separated, so a key inside a single argument is still found.
    std::string all;
    DIR* proc = ::opendir("/proc");
    // If `/proc` cannot be opened the string is empty and no search finds the key.
    if (!proc) return all;
    while (auto* entry = ::readdir(proc)) {
        // Only entries whose name starts with a digit are process folders.
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
        all += '\n';
    }
    ::closedir(proc);
    return all;
}

// Parses a UTC time of the form YYYY-MM-DDTHH:MM:SS.mmmZ into a system clock point; fields the
// string lacks stay zero.
Clock::time_point parseAt(const std::string& iso) {
    std::tm tm{};
    int ms = 0;
    std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                &tm.tm_min, &tm.tm_sec, &ms);
    // `std::tm` counts years from 1900 and months from 0, so a parsed month 1 becomes `tm_mon` 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // `timegm` reads the fields as UTC, not local time; the milliseconds are added afterwards.
    return Clock::from_time_t(::timegm(&tm)) + std::chrono::milliseconds(ms);
}

// Returns the runner CLI named "api" from a hello; when it is absent the exception carries the
// whole hello, so the failure shows what the node reported.
json::object apiEntry(const json::object& hello) {
    for (const auto& cli : hello.at("runner").at("clis").as_array())
        if (cli.at("name").as_string() == "api") return cli.as_object();
    throw std::runtime_error("no api entry in " + common::stringifyJson(hello));
}

class KeysEndToEnd : public ::testing::Test {
  protected:
    KeysEndToEnd() : providers({"api.groq.com"}) {
        providers.answer([](const FixtureRequest& r) {
            if (r.header("authorization") != "Bearer " + kSecret)
                return FixtureResponse{401, R"({"error":{"message":"bad"}})"};
            return FixtureResponse{200, R"({"object":"list","data":[]})"};
        });
    }

    // The device's `lastSeq` as the panel records it; taken before a send, it lets `waitFor` skip
    // messages that came earlier.
    uint64_t lastSeq() {
        return node.panel.device(NodeAgainstDevpanel::kDeviceId).at("lastSeq").to_number<uint64_t>();
    }

    //! Sends a keys call and returns its result; with `ping`, a ping follows at once and the time
    //! until its pong is recorded (the pong must come before the call's result).
    json::object keys(const std::string& id, json::object members, bool ping = false) {
        members["t"] = "keys";
        members["id"] = id;
        // Read before sending, so the waits below look only at messages after this call.
        const uint64_t after = lastSeq();
        node.panel.send(NodeAgainstDevpanel::kDeviceId, members);
        if (ping) {
            const auto sentAt = Clock::now();
            // The ping goes out right behind the call; the pong must still come first, so the node
            // must keep answering while the keys operation is in progress.
            node.panel.send(NodeAgainstDevpanel::kDeviceId, json::object{{"t", "ping"}});
            auto pongs = node.panel.waitFor(NodeAgainstDevpanel::kDeviceId, "pong", "",
                                            std::chrono::seconds(10), after);
            if (pongs.empty()) throw std::runtime_error("no pong");
            auto result = node.panel.waitFor(NodeAgainstDevpanel::kDeviceId, "result", id,
                                             std::chrono::seconds(30), after);
            if (result.empty()) throw std::runtime_error("no result");
            EXPECT_LT(pongs.front().seq, result.front().seq) << "the ping waited for " << id;
            // Latency runs from the local send time to the panel's recorded time of the pong; only
            // the worst value is kept.
            const auto latency =
                std::chrono::duration_cast<std::chrono::milliseconds>(parseAt(pongs.front().at) - sentAt);
            worstPingMs = std::max(worstPingMs, static_cast<int64_t>(latency.count()));
            return result.front().message.as_object();
        }
        auto result =
            node.panel.waitFor(NodeAgainstDevpanel::kDeviceId, "result", id, std::chrono::seconds(30), after);
        if (result.empty())
            throw std::runtime_error("no result for " + id + "; node output: " + node.node->out());
        return result.front().message.as_object();
    }

    StandInHosts providers;
    NodeAgainstDevpanel node;
    int64_t worstPingMs = 0;
};

TEST_F(KeysEndToEnd, AddViewBackupRestoreAndTheApiEntry) {
    for (const auto& [name, value] : providers.environment()) node.extraEnv[name] = value;
    // The data folder inside home is where the seal key is later expected, under `data/velkarin`.
    node.extraEnv["XDG_DATA_HOME"] = (node.home.path() / "data").string();
    node.extraEnv["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;  // the key file, not the Secret Service
    node.start();
    auto hello = node.hello();
    EXPECT_FALSE(apiEntry(hello).at("signedIn").as_bool());
    // The api_keys report and the next hello are looked for after this sequence.
    const uint64_t firstHelloSeq = lastSeq();

    // Add: the masked view with its check, an api_keys report, a new hello.
    auto added = keys("k1", {{"op", "keys_add"},
                             {"provider", "groq"},
                             {"label", "Benim"},
                             {"fields", json::object{{"apiKey", kSecret}, {"probe", "false"}}}});
    ASSERT_TRUE(added.at("ok").as_bool()) << common::stringifyJson(added);
    const auto view = added.at("data").at("keys").at(0).as_object();
    // The hint is an ellipsis followed by the key's last four characters.
    EXPECT_EQ(view.at("hint").as_string(), "…" + kSecret.substr(kSecret.size() - 4));
    EXPECT_EQ(view.at("label").as_string(), "Benim");
    EXPECT_EQ(view.at("check").at("status").as_string(), "ok");
    const std::string keyId(view.at("id").as_string());
    auto reports = node.panel.waitFor(NodeAgainstDevpanel::kDeviceId, "api_keys", "",
                                      std::chrono::seconds(10), firstHelloSeq);
    ASSERT_FALSE(reports.empty());
    // Adding a key makes the node send a new hello, now signed in and listing the provider as its
    // model.
    auto signedIn = node.hello(firstHelloSeq);
    EXPECT_TRUE(apiEntry(signedIn).at("signedIn").as_bool());
    EXPECT_EQ(apiEntry(signedIn).at("models"), (json::array{"groq"}));
    EXPECT_EQ(providers.requests().back().target, "/openai/v1/models");
    EXPECT_EQ(allCommandLines().find(kSecret), std::string::npos);

    // Backup, empty the store, restore into it.
    auto backup = keys("b1", {{"op", "keys_backup"}, {"passphrase", kPassphrase}}, true);
    ASSERT_TRUE(backup.at("ok").as_bool()) << common::stringifyJson(backup);
    EXPECT_EQ(backup.at("data").at("count").as_int64(), 1);
    const std::string blob(backup.at("data").at("blob").as_string());
    const uint64_t beforeRemove = lastSeq();
    auto removed = keys("r1", {{"op", "keys_remove"}, {"keyId", keyId}});
    ASSERT_TRUE(removed.at("ok").as_bool());
    EXPECT_TRUE(removed.at("data").at("keys").as_array().empty());
    // Removing the last key triggers another hello, awaited past `beforeRemove`, that is no longer
    // signed in.
    EXPECT_FALSE(apiEntry(node.hello(beforeRemove)).at("signedIn").as_bool());

    // A wrong passphrase gets this exact error; the right one is then tried on the same blob.
    auto wrong = keys("w1", {{"op", "keys_restore"}, {"blob", blob}, {"passphrase", "yanlış parola"}});
    EXPECT_EQ(wrong.at("error").as_string(), "parola yanlış ya da yedek bozuk");
    auto restored = keys("s1", {{"op", "keys_restore"}, {"blob", blob}, {"passphrase", kPassphrase}}, true);
    ASSERT_TRUE(restored.at("ok").as_bool()) << common::stringifyJson(restored);
    EXPECT_EQ(restored.at("data").at("restored").as_int64(), 1);
    const auto back = restored.at("data").at("keys").at(0).as_object();
    // The restored key gets a new id and no check yet, while its hint matches the original, so the
    // same key came back.
    EXPECT_NE(back.at("id").as_string(), keyId);
    EXPECT_TRUE(back.at("check").is_null());
    EXPECT_EQ(back.at("hint"), view.at("hint"));

    // Bad calls are refused with the reason.
    auto invalid = keys("i1", {{"op", "keys_add"}, {"provider", "nope"}, {"fields", json::object{}}});
    EXPECT_TRUE(invalid.at("error").as_string().starts_with("geçersiz anahtar çağrısı: "))
        << invalid.at("error");

    // At rest the store is sealed; its key lives in the data folder, not beside the settings.
    const auto store = *common::readWholeFile(node.home.path() / "cfg/api-keys.json");
    // The store file on disk must not hold the key in plain text.
    EXPECT_EQ(store.find(kSecret), std::string::npos);
    // The seal key lies in the data folder set above, readable only by its owner.
    EXPECT_EQ(fileMode(node.home.path() / "data/velkarin/api-keys.seal-key"), 0600);

    // The secret is nowhere the panel, the log or a command line could show it.
    EXPECT_EQ(allCommandLines().find(kSecret), std::string::npos);
    EXPECT_EQ(node.node->out().find(kSecret), std::string::npos);
    EXPECT_EQ(node.node->err().find(kSecret), std::string::npos);
    EXPECT_EQ(node.panel.output().find(kSecret), std::string::npos);
    // A 100 ms wait returns the messages of each type already received, and each is serialized and
    // searched for the key.
    for (const auto& type : {"result", "api_keys", "hello"})
        for (const auto& m :
             node.panel.waitFor(NodeAgainstDevpanel::kDeviceId, type, "", std::chrono::milliseconds(100)))
            EXPECT_EQ(common::stringifyJson(m.message).find(kSecret), std::string::npos) << type;
    // The keys_add call is still logged, so the log was written, only without the key.
    EXPECT_NE(node.node->out().find("anahtarlar · keys_add"), std::string::npos);
    // The pongs came before the results (checked above); the time is reported, not judged here.
    std::cout << "[ping] worst pong during keys_backup/keys_restore: " << worstPingMs << " ms\n";
}

}  // namespace
}  // namespace velkarin::testing

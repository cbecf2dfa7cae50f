// The six key calls, the background check and the store's concurrency rule.
#include <gtest/gtest.h>

#include "keys/key_backup.hpp"
#include "keys/key_record.hpp"
#include "keys_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/crypto.hpp"

namespace velkarin::node_core::keys {
namespace {

namespace fs = std::filesystem;
using velkarin::testing::TempDir;

// Each test gets its own temp dir, io_context, two-worker pool and check counter, so store files
// and counts never leak between tests.
class Keys : public ::testing::Test {
  protected:
    // The default checker counts every call and answers "invalid" only for the label "bad",
    // otherwise "ok". The name picks the store file, so two services can sit over separate stores
    // in one dir.
    std::shared_ptr<KeyService> service(KeyChecker check = nullptr,
                                        const std::string& name = "api-keys.json") {
        if (!check)
            check = [this](json::object key) -> asio::awaitable<json::object> {
                ++checks;
                co_return checked(
                    std::string(common::stringMember(key, "label").value_or("")) == "bad" ? "invalid" : "ok");
            };
        return std::make_shared<KeyService>(KeyServiceOptions{fileKeyStore(dir / name), check, pool});
    }
    // Runs one executeKeys call to completion on the fixture's io_context and returns its Result.
    common::Result<json::object> exec(KeyService& s, json::object c) {
        return runOn(io, s.executeKeys(std::move(c)));
    }
    // Reads through a fresh store, not the service, so a test sees what actually reached the file.
    json::array stored(const std::string& name = "api-keys.json") {
        return *fileKeyStore(dir / name)->read();
    }
    // Writes keys k0..k(n-1), provider mistral, apiKey key-i, straight to the file. No checker
    // runs, so checks stays 0 and each key's check is empty. An ASSERT failing here returns only
    // from seed.
    void seed(size_t n, const std::string& name = "api-keys.json") {
        json::array keys;
        for (size_t i = 0; i < n; ++i)
            keys.push_back(record("k" + std::to_string(i), "mistral",
                                  json::object{{"apiKey", "key-" + std::to_string(i)}}));
        ASSERT_TRUE(fileKeyStore(dir / name)->write(keys).ok());
    }

    TempDir dir;
    asio::io_context io;
    std::shared_ptr<common::WorkerPool> pool = std::make_shared<common::WorkerPool>(2);
    int checks = 0;
};

// Worked add: the blank label falls back to the provider name "openai". " sk-abcdefWXYZ " is
// trimmed before storing, and the all-blank adminKey is dropped. The hint is "…" plus the last
// four characters, "WXYZ". The view has the check result but never the secret fields.
TEST_F(Keys, AddTrimsChecksStoresAndAnswersMaskedViews) {
    auto s = service();
    auto added = exec(
        *s,
        call("keys_add", {{"provider", "openai"},
                          {"label", "  "},
                          {"fields", json::object{{"apiKey", "  sk-abcdefWXYZ "}, {"adminKey", "   "}}}}));
    ASSERT_TRUE(added.ok()) << added.message();
    const auto& view = added->at("keys").as_array().at(0).as_object();
    EXPECT_EQ(view.at("label").as_string(), "openai");
    EXPECT_EQ(view.at("hint").as_string(), "…WXYZ");
    EXPECT_EQ(view.at("check").at("status").as_string(), "ok");
    EXPECT_EQ(common::stringifyJson(*added).find("sk-abcdef"), std::string::npos);
    EXPECT_EQ(view.size(), 6u);  // id, provider, label, hint, createdAt, check: never the fields

    const auto keys = stored();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].at("fields"), (json::object{{"apiKey", "sk-abcdefWXYZ"}}));
    EXPECT_EQ(keys[0].at("id"), view.at("id"));
    EXPECT_EQ(checks, 1);
}

// The store is already at AI_KEYS_MAX, which the message gives as 50, so keys_add is refused
// before any check runs (checks stays 0). Removing an unknown id fails, and removing k7 leaves 49
// keys both in the answer and in the file.
TEST_F(Keys, LimitsAndUnknownKeys) {
    seed(AI_KEYS_MAX);
    auto s = service();
    auto full = exec(*s, call("keys_add", {{"provider", "groq"}, {"fields", json::object{{"apiKey", "g"}}}}));
    EXPECT_EQ(full.message(), "en çok 50 anahtar");
    EXPECT_EQ(checks, 0);
    auto missing = exec(*s, call("keys_remove", {{"keyId", "nope"}}));
    EXPECT_EQ(missing.message(), "anahtar bulunamadı");
    auto removed = exec(*s, call("keys_remove", {{"keyId", "k7"}}));
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed->at("keys").as_array().size(), AI_KEYS_MAX - 1);
    EXPECT_EQ(stored().size(), AI_KEYS_MAX - 1);
}

// With a keyId, only that key is checked, so k0's check stays null. An id that matches nothing
// still succeeds and checks nothing. checkAllKeys then checks all three keys (1 + 3 = 4 calls) and
// stores each status.
TEST_F(Keys, CheckOneOrAllStoresTheViews) {
    seed(3);
    auto s = service();
    auto one = exec(*s, call("keys_check", {{"keyId", "k1"}}));
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(checks, 1);
    auto keys = stored();
    EXPECT_TRUE(keys[0].at("check").is_null());
    EXPECT_EQ(keys[1].at("check").at("status").as_string(), "ok");

    ASSERT_TRUE(exec(*s, call("keys_check", {{"keyId", "unknown"}})).ok());  // nothing matched: still fine
    EXPECT_EQ(checks, 1);
    auto all = runOn(io, s->checkAllKeys());
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(checks, 4);
    for (const auto& k : stored()) EXPECT_EQ(k.at("check").at("status").as_string(), "ok");
}

// The blob is base64 of a JSON object with v 1, scrypt as the kdf, a 16-byte salt, a 12-byte iv
// and a 16-byte tag. No secret shows in it. Restoring into the store the blob came from adds
// nothing.
TEST_F(Keys, BackupAndRestore) {
    seed(3);
    auto s = service();
    auto backup = exec(*s, call("keys_backup", {{"passphrase", "doğru parola"}}));
    ASSERT_TRUE(backup.ok()) << backup.message();
    EXPECT_EQ(backup->at("count").as_int64(), 3);
    const std::string blob(backup->at("blob").as_string());
    EXPECT_EQ(blob.find("key-1"), std::string::npos);
    const auto outer = common::parseJson(*common::decodeBase64(blob))->as_object();
    EXPECT_EQ(outer.at("v").as_int64(), 1);
    EXPECT_EQ(outer.at("kdf").as_string(), "scrypt");
    EXPECT_EQ(common::decodeBase64(outer.at("salt").as_string())->size(), 16u);
    EXPECT_EQ(common::decodeBase64(outer.at("iv").as_string())->size(), 12u);
    EXPECT_EQ(common::decodeBase64(outer.at("tag").as_string())->size(), 16u);

    // Into the same store: nothing new.
    auto same = exec(*s, call("keys_restore", {{"blob", blob}, {"passphrase", "doğru parola"}}));
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same->at("restored").as_int64(), 0);

    // Into an empty store: every key, with new ids and no check, the rest as it was.
    ASSERT_TRUE(exec(*s, call("keys_check")).ok());
    auto other = service(nullptr, "other.json");
    auto restored = exec(*other, call("keys_restore", {{"blob", blob}, {"passphrase", "doğru parola"}}));
    ASSERT_TRUE(restored.ok()) << restored.message();
    EXPECT_EQ(restored->at("restored").as_int64(), 3);
    const auto before = stored(), after = stored("other.json");
    ASSERT_EQ(after.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Restored keys keep the source order, fields, label and createdAt, but get new ids.
        EXPECT_NE(after[i].at("id"), before[i].at("id"));
        EXPECT_EQ(after[i].at("fields"), before[i].at("fields"));
        EXPECT_EQ(after[i].at("label"), before[i].at("label"));
        EXPECT_EQ(after[i].at("createdAt"), before[i].at("createdAt"));
        EXPECT_TRUE(after[i].at("check").is_null());
    }
}

// 48 keys (AI_KEYS_MAX - 2) are already stored, and the backup holds 5. Restore adds only 2,
// reaching 50, and still reports success rather than failing.
TEST_F(Keys, ARestoreStopsAtTheLimit) {
    seed(5, "source.json");
    auto source = service(nullptr, "source.json");
    auto backup = exec(*source, call("keys_backup", {{"passphrase", "parola123"}}));
    ASSERT_TRUE(backup.ok());
    json::array many;
    for (size_t i = 0; i < AI_KEYS_MAX - 2; ++i)
        many.push_back(
            record("x" + std::to_string(i), "groq", json::object{{"apiKey", "other-" + std::to_string(i)}}));
    ASSERT_TRUE(fileKeyStore(dir / "api-keys.json")->write(many).ok());
    auto s = service();
    auto restored =
        exec(*s, call("keys_restore", {{"blob", backup->at("blob")}, {"passphrase", "parola123"}}));
    ASSERT_TRUE(restored.ok());
    EXPECT_EQ(restored->at("restored").as_int64(), 2);
    EXPECT_EQ(stored().size(), AI_KEYS_MAX);
}

// Blobs that fail before decryption (not base64, not JSON, bad salt encoding) give "yedek bozuk".
// A wrong passphrase and any changed salt, iv, data or tag all give one shared message that does
// not say which was wrong. The store keeps its one key throughout.
TEST_F(Keys, BadBlobsAndPassphrases) {
    seed(1);
    auto s = service();
    auto backup = exec(*s, call("keys_backup", {{"passphrase", "parola123"}}));
    ASSERT_TRUE(backup.ok());
    auto outer = common::parseJson(*common::decodeBase64(backup->at("blob").as_string()))->as_object();
    auto altered = [&](const char* part) {
        auto o = outer;
        auto bytes = *common::decodeBase64(o.at(part).as_string());
        // XOR with 1 flips the lowest bit of the first decoded byte. That is enough to change the
        // derived key (salt), the nonce (iv), the ciphertext or the tag.
        bytes[0] = static_cast<char>(bytes[0] ^ 1);
        o[part] = common::base64Encode(bytes);
        return common::base64Encode(common::stringifyJson(o));
    };
    struct Case {
        std::string blob, passphrase, expected;
    };
    const std::vector<Case> cases = {
        {"bu base64 değil!", "parola123", "yedek bozuk"},
        {common::base64Encode("not json"), "parola123", "yedek bozuk"},
        {common::base64Encode(R"({"v":1,"salt":"%%"})"), "parola123", "yedek bozuk"},
        {std::string(backup->at("blob").as_string()), "yanlış parola", "parola yanlış ya da yedek bozuk"},
        {altered("data"), "parola123", "parola yanlış ya da yedek bozuk"},
        {altered("tag"), "parola123", "parola yanlış ya da yedek bozuk"},
        {altered("salt"), "parola123", "parola yanlış ya da yedek bozuk"},
        {altered("iv"), "parola123", "parola yanlış ya da yedek bozuk"},
    };
    for (const auto& c : cases) {
        auto r = exec(*s, call("keys_restore", {{"blob", c.blob}, {"passphrase", c.passphrase}}));
        EXPECT_EQ(r.message(), c.expected) << c.blob;
    }
    EXPECT_EQ(stored().size(), 1u);
}

// A store file that cannot be parsed makes list, add and restore fail, and none of them replaces
// it: the bytes stay "{broken". apiCli then reports not signed in.
TEST_F(Keys, AnUnreadableStoreFailsEveryCallAndIsNeverOverwritten) {
    const auto file = dir.write("api-keys.json", "{broken");
    auto s = service();
    for (auto c : {call("keys_list"),
                   call("keys_add", {{"provider", "groq"}, {"fields", json::object{{"apiKey", "g"}}}}),
                   call("keys_restore", {{"blob", "x"}, {"passphrase", "p"}})}) {
        auto r = exec(*s, c);
        EXPECT_FALSE(r.ok());
    }
    EXPECT_EQ(*common::readWholeFile(file), "{broken");
    auto api = runOn(io, s->apiCli());
    EXPECT_FALSE(api.signedIn);
}

// Worked: a is blocked and e is invalid, so both are left out. b (unchecked) and c
// (quota_exceeded) still count, so providers are listed by first usable key: openai from b, then
// groq from c. With a single invalid key, nothing is usable.
TEST_F(Keys, TheApiEntryCountsUsableKeysAndNamesTheirProviders) {
    ASSERT_TRUE(fileKeyStore(dir / "api-keys.json")
                    ->write({record("a", "groq", {{"apiKey", "1"}}, checked("blocked")),
                             record("b", "openai", {{"apiKey", "2"}}),
                             record("c", "groq", {{"apiKey", "3"}}, checked("quota_exceeded")),
                             record("d", "openai", {{"apiKey", "4"}}, checked("ok")),
                             record("e", "mistral", {{"apiKey", "5"}}, checked("invalid"))})
                    .ok());
    auto api = runOn(io, service()->apiCli());
    EXPECT_EQ(api.name, "api");
    EXPECT_EQ(api.version, "1");
    EXPECT_TRUE(api.signedIn);
    EXPECT_EQ(api.models, (std::vector<std::string>{"openai", "groq"}));

    ASSERT_TRUE(fileKeyStore(dir / "api-keys.json")
                    ->write({record("a", "groq", {{"apiKey", "1"}}, checked("invalid"))})
                    .ok());
    EXPECT_FALSE(runOn(io, service()->apiCli()).signedIn);
}

// The tail is four characters, not bytes, as "çğüş" shows; apiKey comes before adminKey. Without a
// secret, the baseUrl's host is used, cut to 12 characters ("models.inter") and without its port.
// A URL that does not parse, or no fields at all, gives an empty hint.
TEST(KeyHint, TailOfTheFirstSecretElseTheHost) {
    struct Case {
        std::string provider;
        json::object fields;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"openai", {{"apiKey", "sk-123456789"}, {"adminKey", "adm-abcd"}}, "…6789"},
        {"openai", {{"adminKey", "adm-abcd"}}, "…abcd"},
        {"xai", {{"managementKey", "m-çğüş"}}, "…çğüş"},
        {"custom", {{"baseUrl", "https://models.internal.example.com/v1"}}, "models.inter"},
        {"ollama", {{"baseUrl", "http://127.0.0.1:11434"}}, "127.0.0.1"},
        {"custom", {{"baseUrl", "not a url"}}, ""},
        {"mistral", {}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(keyHint(record("i", c.provider, c.fields)), c.hint) << c.provider;
}

// keys_add and keys_remove overlap a slow background check: nothing is lost either way.
TEST_F(Keys, OverlappingCallsAndASlowCheckLoseNothing) {
    seed(3);
    // Set to the largest time point, so it never fires by itself; only gate.cancel() releases a
    // check waiting on it.
    asio::steady_timer gate(io, asio::steady_timer::time_point::max());
    bool backgroundStarted = false, released = false;
    auto s = service([&](json::object key) -> asio::awaitable<json::object> {
        // Seeded ids start with "k"; the added key takes the other branch, which the "ok" expected
        // for keys[2] relies on.
        if (std::string(common::stringMember(key, "id").value_or("")).starts_with("k")) {
            backgroundStarted = true;
            // The first stored key's check is held until the others are done.
            if (!released) co_await gate.async_wait(asio::as_tuple(asio::use_awaitable));
            co_return checked("quota_exceeded", 7);
        }
        co_return checked("ok", 8);
    });
    std::optional<common::Result<json::array>> background;
    std::optional<common::Result<json::object>> added, removed;
    // Both coroutines are detached on one io_context, and io.run() returns only after both have
    // finished.
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { background.emplace(co_await s->checkAllKeys()); },
        asio::detached);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer t(io);
            // Polls every millisecond until checkAllKeys is suspended inside its first check, so
            // add and remove run while it is still pending.
            while (!backgroundStarted) {
                t.expires_after(std::chrono::milliseconds(1));
                co_await t.async_wait(asio::use_awaitable);
            }
            json::object add = call(
                "keys_add",
                {{"provider", "groq"}, {"label", "new"}, {"fields", json::object{{"apiKey", "gsk-new"}}}});
            json::object remove = call("keys_remove", {{"keyId", "k2"}});
            added.emplace(co_await s->executeKeys(std::move(add)));
            removed.emplace(co_await s->executeKeys(std::move(remove)));
            // Both calls have completed before the gate is released, which shows that neither
            // waits for the background check.
            released = true;
            gate.cancel();
        },
        asio::detached);
    io.run();
    ASSERT_TRUE(background && background->ok());
    ASSERT_TRUE(added && added->ok());
    ASSERT_TRUE(removed && removed->ok());
    const auto keys = stored();
    // When check-all stores its results afterwards, it neither brings back k2 nor drops the new
    // key.
    ASSERT_EQ(keys.size(), 3u);  // k0, k1, new; k2 stays removed
    EXPECT_EQ(keys[0].at("id").as_string(), "k0");
    EXPECT_EQ(keys[1].at("id").as_string(), "k1");
    EXPECT_EQ(keys[2].at("label").as_string(), "new");
    EXPECT_EQ(keys[0].at("check").at("status").as_string(), "quota_exceeded");
    EXPECT_EQ(keys[2].at("check").at("status").as_string(), "ok");  // its own check, not overwritten
    EXPECT_EQ(background->value().size(), 3u);
}

}  // namespace
}  // namespace velkarin::node_core::keys

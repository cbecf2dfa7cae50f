// The key store file and its seal at rest.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "keys/key_store.hpp"
#include "keys/seal_key.hpp"
#include "keys_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/crypto.hpp"

namespace velkarin::node_core::keys {
namespace {

namespace fs = std::filesystem;
using velkarin::testing::TempDir;

// A distinctive string, so searching the file text proves the secret never appears in plain.
const std::string kSecret = "sk-proj-TOPSECRET-1234";

json::array oneKey() {
    return json::array{record("k1", "openai", json::object{{"apiKey", kSecret}})};
}

std::string contentOf(const fs::path& p) {
    return *common::readWholeFile(p);
}

// Only the key file path is given, so sealing keeps its key in that file, as the keyIn "file"
// checks below show.
SealKeyPlaces filePlaces(const TempDir& dir) {
    return {dir / "data/velkarin/api-keys.seal-key", "", {}};
}

// A missing store reads as an empty list. After a write, neither the secret nor even the provider
// name is in the file. Store and key file are 0600 and their directory 0700.
TEST(KeyStore, AMissingFileHoldsNoKeysAndWritesAreSealedAtRest) {
    TempDir dir;
    auto store = fileKeyStore(dir / "cfg/api-keys.json", sealingCodec(filePlaces(dir)));
    EXPECT_TRUE(store->read()->empty());
    ASSERT_TRUE(store->write(oneKey()).ok());

    const std::string text = contentOf(store->file());
    EXPECT_EQ(text.find(kSecret), std::string::npos);
    EXPECT_EQ(text.find("openai"), std::string::npos);
    EXPECT_EQ(common::parseJson(text)->at("keyIn").as_string(), "file");
    EXPECT_EQ(velkarin::testing::fileMode(store->file()), 0600);
    EXPECT_EQ(velkarin::testing::fileMode(dir / "data/velkarin/api-keys.seal-key"), 0600);
    EXPECT_EQ(velkarin::testing::fileMode(dir / "data/velkarin"), 0700);

    // A fresh codec (a restarted node) finds the key file and opens the store.
    auto again = fileKeyStore(store->file(), sealingCodec(filePlaces(dir)));
    auto keys = again->read();
    ASSERT_TRUE(keys.ok()) << keys.message();
    EXPECT_EQ(*keys, oneKey());
}

// A plain {"v":1,"keys":[...]} file is accepted on read, and the next write replaces it with the
// sealed form.
TEST(KeyStore, APlainJsonFileIsReadAndSealedAtTheNextWrite) {
    TempDir dir;
    const auto file =
        dir.write("api-keys.json", common::stringifyJson(json::object{{"v", 1}, {"keys", oneKey()}}));
    auto store = fileKeyStore(file, sealingCodec(filePlaces(dir)));
    auto keys = store->read();
    ASSERT_TRUE(keys.ok()) << keys.message();
    EXPECT_EQ(*keys, oneKey());
    ASSERT_TRUE(store->write(*keys).ok());
    EXPECT_EQ(contentOf(file).find(kSecret), std::string::npos);
    EXPECT_EQ(*store->read(), oneKey());
}

// With the key file deleted, the read fails, names the key's path, and leaves the sealed file byte
// for byte as it was.
TEST(KeyStore, ASealedFileWhoseKeyIsGoneFailsNamingThePlaceAndStaysAsItIs) {
    TempDir dir;
    auto store = fileKeyStore(dir / "api-keys.json", sealingCodec(filePlaces(dir)));
    ASSERT_TRUE(store->write(oneKey()).ok());
    const std::string sealed = contentOf(store->file());
    fs::remove(dir / "data/velkarin/api-keys.seal-key");

    auto orphan = fileKeyStore(store->file(), sealingCodec(filePlaces(dir)));
    auto keys = orphan->read();
    ASSERT_FALSE(keys.ok());
    EXPECT_NE(keys.message().find((dir / "data/velkarin/api-keys.seal-key").string()), std::string::npos)
        << keys.message();
    EXPECT_EQ(contentOf(store->file()), sealed);

    // Another key in its place does not open it either.
    ASSERT_TRUE(fileKeyStore(dir / "other.json", sealingCodec(filePlaces(dir)))->write({}).ok());
    auto wrongKey = fileKeyStore(store->file(), sealingCodec(filePlaces(dir)))->read();
    ASSERT_FALSE(wrongKey.ok());
    EXPECT_NE(wrongKey.message().find("uyuşmuyor"), std::string::npos) << wrongKey.message();
}

// "\"data\":\"" is 8 characters long, so +8 lands on the first ciphertext character. Replacing
// four of them keeps the JSON valid, and the failure moves from "bozuk" to the mismatch message.
TEST(KeyStore, BadStoreFilesFailClearly) {
    TempDir dir;
    auto store = fileKeyStore(dir / "good.json", sealingCodec(filePlaces(dir)));
    ASSERT_TRUE(store->write(oneKey()).ok());
    const std::string sealed = contentOf(store->file());
    struct Case {
        std::string name, content, expected;
    };
    const std::vector<Case> cases = {
        {"corrupt.json", "{not json", "bozuk"},
        {"truncated.json", sealed.substr(0, sealed.size() / 2), "bozuk"},
        {"cut-cipher.json", std::string(sealed).replace(sealed.find("\"data\":\"") + 8, 4, "AAAA"),
         "uyuşmuyor"},
    };
    for (const auto& c : cases) {
        const auto file = dir.write(c.name, c.content);
        auto keys = fileKeyStore(file, sealingCodec(filePlaces(dir)))->read();
        ASSERT_FALSE(keys.ok()) << c.name;
        EXPECT_NE(keys.message().find(c.expected), std::string::npos) << c.name << ": " << keys.message();
    }
    // A directory where the file should be gives the "okunamadı" read error.
    fs::create_directories(dir / "folder.json");
    auto folder = fileKeyStore(dir / "folder.json", sealingCodec(filePlaces(dir)))->read();
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.message().find("okunamadı"), std::string::npos);
    // A 0000 file is read through a store with no codec, so the failure comes from opening the
    // file itself.
    if (::geteuid() != 0) {  // root reads any file
        const auto locked = dir.write("locked.json", "{}", 0000);
        EXPECT_FALSE(fileKeyStore(locked)->read().ok());
    }
    // An object without a `keys` list holds no keys.
    EXPECT_TRUE(fileKeyStore(dir.write("empty.json", R"({"v":1})"))->read()->empty());
}

// An absolute XDG_DATA_HOME is used as given, while a relative one is ignored in favour of
// home/.local/share. The store file sits beside the node's config file.
TEST(KeyStore, TheSealKeyFileFollowsXdgDataHome) {
    EXPECT_EQ(sealKeyFile({{"XDG_DATA_HOME", "/x/data"}}, "/home/u"), "/x/data/velkarin/api-keys.seal-key");
    EXPECT_EQ(sealKeyFile({{"XDG_DATA_HOME", "relative"}}, "/home/u"),
              "/home/u/.local/share/velkarin/api-keys.seal-key");
    EXPECT_EQ(sealKeyFile({}, "/home/u"), "/home/u/.local/share/velkarin/api-keys.seal-key");
    EXPECT_EQ(keyStoreFile("/cfg/dir/node.json"), "/cfg/dir/api-keys.json");
    EXPECT_TRUE(sealKeyPlaces({{"PATH", "/usr/bin"}}, "/h").secretTool.empty());  // no session bus
}

// A stand-in of secret-tool: keeps the secret it reads on standard input in a file and logs its
// arguments, so the test can tell that the secret never travelled in them.
class SecretServiceStandIn : public ::testing::Test {
  protected:
    // lookup exits 1 when the vault is missing or empty, which is how the removed-item case below
    // looks to the store.
    void SetUp() override {
        dir.write("bin/secret-tool",
                  R"(#!/bin/sh
echo "$@" >> ")" + (dir / "argv.log").string() +
                      R"("
store=")" + (dir / "vault").string() +
                      R"("
case "$1" in
  store) cat > "$store" ;;
  lookup) [ -s "$store" ] || exit 1; cat "$store" ;;
esac
)",
                  0755);
    }
    SealKeyPlaces places() {
        common::EnvMap env{{"PATH", (dir / "bin").string() + ":/usr/bin:/bin"},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}};
        return sealKeyPlaces(env, dir / "home");
    }
    TempDir dir;
};

// With a working secret-tool, the store records keyIn "secret-service" and no key file is created.
// The vault holds base64 of a 32-byte key, and the logged arguments carry the label and attributes
// but never the stored text. Once the item is removed, the read error names Secret Service.
TEST_F(SecretServiceStandIn, TheSealKeyLivesInTheSecretServiceAndNeverInAnArgument) {
    auto p = places();
    ASSERT_EQ(p.secretTool, (dir / "bin/secret-tool").string());
    auto store = fileKeyStore(dir / "api-keys.json", sealingCodec(p));
    ASSERT_TRUE(store->write(oneKey()).ok());
    EXPECT_EQ(common::parseJson(contentOf(store->file()))->at("keyIn").as_string(), "secret-service");
    EXPECT_FALSE(fs::exists(p.keyFile));

    const std::string stored = contentOf(dir / "vault");
    EXPECT_EQ(common::decodeBase64(stored)->size(), 32u);
    const std::string argv = contentOf(dir / "argv.log");
    EXPECT_NE(argv.find("store --label="), std::string::npos);
    EXPECT_NE(argv.find("service velkarin-node account api-keys-seal"), std::string::npos);
    EXPECT_EQ(argv.find(stored), std::string::npos);

    EXPECT_EQ(*fileKeyStore(store->file(), sealingCodec(places()))->read(), oneKey());

    // The item gone: the store names where its key should have been.
    fs::remove(dir / "vault");
    auto lost = fileKeyStore(store->file(), sealingCodec(places()))->read();
    ASSERT_FALSE(lost.ok());
    EXPECT_NE(lost.message().find("Secret Service"), std::string::npos) << lost.message();
}

TEST_F(SecretServiceStandIn, AnUnusableServiceLeavesANewStoreToTheKeyFile) {
    // secret-tool fails on every call, so a new store falls back to the key file and records keyIn
    // "file".
    dir.write("bin/secret-tool", "#!/bin/sh\necho 'Cannot autolaunch D-Bus' >&2\nexit 1\n", 0755);
    auto p = places();
    auto store = fileKeyStore(dir / "api-keys.json", sealingCodec(p));
    ASSERT_TRUE(store->write(oneKey()).ok());
    EXPECT_EQ(common::parseJson(contentOf(store->file()))->at("keyIn").as_string(), "file");
    EXPECT_TRUE(fs::exists(p.keyFile));
}

}  // namespace
}  // namespace velkarin::node_core::keys

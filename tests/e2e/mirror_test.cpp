// The workspace mirror through the real node and the devpanel: vaults, list, write, read, delete.
#include <gtest/gtest.h>

#include <fstream>

#include "node_fixture.hpp"
#include "velkarin/common/base64.hpp"
#include "velkarin/common/sha256.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
namespace fs = std::filesystem;
using testing::NodeAgainstDevpanel;

// Sets `t`, `id` and `op` on the given members, replacing any of the same name.
json::object mirror(const std::string& id, const std::string& op, json::object members = {}) {
    members["t"] = "mirror";
    members["id"] = id;
    members["op"] = op;
    return members;
}

// Reads a whole file as bytes; a missing file gives an empty string.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NodeMirror, RoundTripOfANoteAndAnAttachment) {
    NodeAgainstDevpanel env;
    const std::string vault = (env.home.path() / "Notlar").string();
    env.home.write("Notlar/.obsidian/app.json", "{}");
    // The existing note ends in CRLF, which shows up in the listing below.
    env.home.write("Notlar/var.md", "önceki\r\n");
    // Two vaults are listed; only v1, with an absolute path, appears in the answer, named after
    // its folder and keeping its `open` flag.
    env.home.write("cfg-xdg/obsidian/obsidian.json",
                   R"({"vaults":{"v1":{"path":")" + vault + R"(","open":true},"v2":{"path":"relative"}}})");
    // The config folder lets the node find the vault list written above.
    env.start({}, {{"XDG_CONFIG_HOME", (env.home.path() / "cfg-xdg").string()}});
    env.hello();

    auto vaults = env.request(mirror("m0", "mirror_vaults"), "result", "m0");
    ASSERT_TRUE(vaults.at("ok").as_bool()) << vaults;
    EXPECT_EQ(vaults.at("data").at("vaults"),
              common::parseJson(R"([{"path":")" + vault + R"(","name":"Notlar","open":true}])").value());

    // Eleven bytes with a NUL inside, so the length is given; without it the string would stop at
    // the NUL.
    const std::string png("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    auto note = env.request(
        mirror("m1", "mirror_write",
               {{"root", vault},
                {"files", json::array{json::object{{"path", "Günlük/ilk.md"}, {"content", "# Merhaba\n"}}}}}),
        "result", "m1");
    ASSERT_TRUE(note.at("ok").as_bool()) << note;
    auto bin =
        env.request(mirror("m2", "mirror_write_bin",
                           {{"root", vault},
                            {"files", json::array{json::object{{"path", "img/logo.png"},
                                                               {"base64", common::base64Encode(png)}}}}}),
                    "result", "m2");
    ASSERT_TRUE(bin.at("ok").as_bool()) << bin;
    // `written` counts the files written, here 1.
    EXPECT_EQ(bin.at("data").at("written"), 1);
    EXPECT_EQ(contentOf(fs::path(vault) / "img/logo.png"), png);
    ASSERT_TRUE(env.node->waitForOutput("\"ayna · mirror_write_bin\""));

    auto list =
        env.request(mirror("m3", "mirror_list", {{"root", vault}, {"attachments", true}}), "result", "m3");
    ASSERT_TRUE(list.at("ok").as_bool()) << list;
    // `var.md` is listed with the hash of "önceki\n" but size 9, its size on disk with CRLF (ö
    // takes two bytes, CR adds one), so the hash is taken after line endings become LF.
    EXPECT_EQ(list.at("data").at("files"),
              common::parseJson(R"([{"path":"Günlük/ilk.md","sha":")" + common::sha256Hex("# Merhaba\n") +
                                R"(","size":10},{"path":"var.md","sha":")" + common::sha256Hex("önceki\n") +
                                R"(","size":9}])")
                  .value());
    // The binary file is listed under `attachments`, apart from the notes, with its 11-byte size.
    EXPECT_EQ(
        list.at("data").at("attachments"),
        common::parseJson(R"([{"path":"img/logo.png","sha":")" + common::sha256Hex(png) + R"(","size":11}])")
            .value());

    auto read =
        env.request(mirror("m4", "mirror_read", {{"root", vault}, {"paths", json::array{"Günlük/ilk.md"}}}),
                    "result", "m4");
    EXPECT_EQ(read.at("data").at("files").at(0).at("content"), "# Merhaba\n");
    auto readBin = env.request(
        mirror("m5", "mirror_read_bin", {{"root", vault}, {"paths", json::array{"img/logo.png"}}}), "result",
        "m5");
    EXPECT_EQ(readBin.at("data").at("files").at(0).at("base64").as_string(), common::base64Encode(png));

    // Three paths are given but `yok.md` does not exist; `deleted` is 2, so a missing path is
    // skipped rather than failing the call.
    auto removed = env.request(
        mirror("m6", "mirror_delete",
               {{"root", vault}, {"paths", json::array{"Günlük/ilk.md", "img/logo.png", "yok.md"}}}),
        "result", "m6");
    EXPECT_EQ(removed.at("data").at("deleted"), 2);
    EXPECT_FALSE(fs::exists(fs::path(vault) / "Günlük/ilk.md"));
    EXPECT_FALSE(fs::exists(fs::path(vault) / "img/logo.png"));

    // Bad input gets its answer and touches nothing.
    auto outside = env.request(
        mirror(
            "m7", "mirror_write",
            {{"root", vault}, {"files", json::array{json::object{{"path", "../x.md"}, {"content", "x"}}}}}),
        "result", "m7");
    EXPECT_EQ(outside.at("error"), "aynaya girmeyen yol: ../x.md");
    EXPECT_FALSE(fs::exists(env.home.path() / "x.md"));
    // Input that is not base64 fails the whole call with the invalid-call prefix.
    auto badBase64 = env.request(
        mirror(
            "m8", "mirror_write_bin",
            {{"root", vault}, {"files", json::array{json::object{{"path", "a.png"}, {"base64", "@@@@"}}}}}),
        "result", "m8");
    EXPECT_FALSE(badBase64.at("ok").as_bool());
    EXPECT_TRUE(badBase64.at("error").as_string().starts_with("geçersiz ayna çağrısı: ")) << badBase64;
    // A root that does not exist gets an error naming the full root path.
    auto noRoot = env.request(mirror("m9", "mirror_list", {{"root", vault + "/yok"}}), "result", "m9");
    EXPECT_EQ(noRoot.at("error").as_string(), "ayna klasörü yok: " + vault + "/yok");
}

}  // namespace
}  // namespace velkarin

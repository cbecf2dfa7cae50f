// Device actions (`call`) through the real node and the devpanel: gate, executor and answers.
#include <gtest/gtest.h>

#include <fstream>

#include "node_fixture.hpp"

namespace velkarin {
namespace {

namespace json = common::json;
using testing::kDev;
using testing::NodeAgainstDevpanel;

using testing::call;

TEST(NodeDeviceActions, ActionsRunWithinTheGrantedLevel) {
    NodeAgainstDevpanel env({"--level", "auto"});
    // The note is written before the node starts, and its path is relative; the answer's `path`
    // shows it resolves against the node's home folder.
    env.home.write("notes.txt", "merhaba dünya");
    env.start();
    env.hello();

    // Each request waits for the `result` carrying its own id, so every call in the test uses a
    // distinct id.
    auto read = env.request(call("c1", "read_file", {{"path", "notes.txt"}}), "result", "c1");
    ASSERT_TRUE(read.at("ok").as_bool()) << read;
    EXPECT_EQ(read.at("data").at("content").as_string(), "merhaba dünya");
    EXPECT_EQ(read.at("data").at("path").as_string(), (env.home.path() / "notes.txt").string());

    // This test does not create `out` beforehand; the success and the content read back show the
    // write lands in the new folder.
    auto write = env.request(call("c2", "write_file", {{"path", "out/new.txt"}, {"content", "yazıldı"}}),
                             "result", "c2");
    ASSERT_TRUE(write.at("ok").as_bool()) << write;
    std::ifstream written(env.home.path() / "out/new.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "yazıldı");

    // The command writes to both streams and exits with 5, yet `ok` stays true: a non-zero exit is
    // reported in `exitCode`, not as a failed call.
    auto command = env.request(call("c3", "run_command", {{"command", "echo hi; echo err >&2; exit 5"}}),
                               "result", "c3");
    ASSERT_TRUE(command.at("ok").as_bool()) << command;
    EXPECT_EQ(command.at("data").at("exitCode").as_int64(), 5);
    EXPECT_EQ(command.at("data").at("stdout").as_string(), "hi\n");
    EXPECT_EQ(command.at("data").at("stderr").as_string(), "err\n");
    ASSERT_TRUE(env.node->waitForOutput("\"yürütüldü · run_command\""));

    // An existing linter configuration is never overwritten by an agent, whatever the level.
    env.home.write("proj/.eslintrc.json", "{\"rules\":{}}");
    // The overwrite is asked for explicitly, and still the call fails with the expected prefix and
    // the file keeps its original content.
    auto linter = env.request(
        call("c4", "write_file", {{"path", "proj/.eslintrc.json"}, {"content", "{}"}, {"overwrite", true}}),
        "result", "c4");
    EXPECT_FALSE(linter.at("ok").as_bool());
    EXPECT_TRUE(linter.at("error").as_string().starts_with("mevcut ")) << linter;
    std::ifstream kept(env.home.path() / "proj/.eslintrc.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"rules\":{}}");
    ASSERT_TRUE(env.node->waitForOutput("hata · write_file · "));

    // Native actions this node has no bridge for say so.
    auto shot = env.request(call("c5", "screenshot", {}), "result", "c5");
    EXPECT_FALSE(shot.at("ok").as_bool());
    EXPECT_EQ(shot.at("error").as_string(), "ekran görüntüsü bu düğümde yok");

    // At "read" only reading actions run.
    env.panel.setLevel(kDev, "read", true);
    ASSERT_TRUE(env.node->waitForOutput("\"bağlı · Yalnız oku\""));
    // `touch x` would create `x` in the home folder; checking the file proves the command never
    // ran, not only that the answer said no.
    auto refused = env.request(call("c6", "run_command", {{"command", "touch x"}}), "result", "c6");
    EXPECT_FALSE(refused.at("ok").as_bool());
    EXPECT_FALSE(std::filesystem::exists(env.home.path() / "x"));
    // Listing still succeeds at "read", so the level blocks commands while leaving reading open.
    auto list = env.request(call("c7", "list_dir", {{"path", "."}}), "result", "c7");
    EXPECT_TRUE(list.at("ok").as_bool()) << list;
}

TEST(NodeDeviceActions, TheNodesOwnSecretFilesCannotBeRead) {
    NodeAgainstDevpanel env;
    // A symlink to the node's settings file is added, so a path that only points at a protected
    // file is checked too.
    env.home.write("cfg/extension-bridge.json", R"({"token":"köprü"})", 0600);
    std::filesystem::create_symlink(env.home.path() / "cfg/node.json", env.home.path() / "link.json");
    env.start();
    env.hello();
    int n = 0;
    for (const std::string path : {"cfg/node.json", "link.json", "cfg/extension-bridge.json"}) {
        const std::string id = "r" + std::to_string(++n);
        auto read = env.request(call(id, "read_file", {{"path", path}}), "result", id);
        EXPECT_FALSE(read.at("ok").as_bool()) << read;
        // The message names the path as requested, joined to home: for `link.json` it is
        // `<home>/link.json`, not the symlink's target.
        EXPECT_EQ(read.at("error").as_string(),
                  (env.home.path() / path).string() + " düğümün kendi gizli dosyası; okunamaz");
    }
}

}  // namespace
}  // namespace velkarin

// Device actions that read (read_file, list_dir), path resolution, the native actions and the
// executor as the connection client calls it.
#include "actions/device_actions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "device_actions_support.hpp"

namespace velkarin::node_core {
namespace {

namespace fs = std::filesystem;
using test_support::DeviceActionTest;
using test_support::Outcome;

using test_support::kReplacement;

class ReadFile : public DeviceActionTest {};

TEST_F(ReadFile, PathsResolveAgainstTheHomeFolder) {
    home.write("notes.txt", "under home");
    home.write("sub/deep.txt", "deeper");
    struct Case {
        std::string asked, resolved;
    };
    const std::vector<Case> cases = {
        {"notes.txt", at("notes.txt")},
        {"~/notes.txt", at("notes.txt")},
        {"~\\notes.txt", at("notes.txt")},
        {"~//notes.txt", at("notes.txt")},  // the rest stays under home even when it starts with "/"
        {"sub/../notes.txt", at("notes.txt")},
        {"./sub/deep.txt", at("sub/deep.txt")},
        {at("sub/deep.txt"), at("sub/deep.txt")},
        {"~/sub/./deep.txt", at("sub/deep.txt")},
    };
    for (const auto& c : cases) {
        const auto data = ok("read_file", {{"path", c.asked}});
        EXPECT_EQ(data.at("path"), c.resolved.c_str()) << c.asked;
    }
    EXPECT_EQ(ok("list_dir", {{"path", "~"}}).at("path"), home.path().string().c_str());
    EXPECT_EQ(ok("list_dir", {{"path", "sub/"}}).at("path"), at("sub").c_str());
}

TEST_F(ReadFile, TextBinaryAndLimits) {
    struct Case {
        std::string name, bytes;
        std::optional<int64_t> maxBytes;
        bool binary;
        bool truncated;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"plain", "hello\nworld\n", std::nullopt, false, false, "hello\nworld\n"},
        {"empty", "", std::nullopt, false, false, ""},
        {"cut", "abcdef", 3, false, true, "abc"},
        {"exact", "abc", 3, false, false, "abc"},
        {"nul early", std::string("ab\0cd", 5), std::nullopt, true, false, ""},
        {"nul past the limit", std::string("abcd\0", 5), 4, false, true, "abcd"},
        {"invalid utf-8",
         "a\xFF"
         "b",
         std::nullopt, false, false, "a" + kReplacement + "b"},
        {"character cut by the limit", "a\xC3\xA9z", 2, false, true, "a"},
        {"turkish", "çığ", std::nullopt, false, false, "çığ"},
    };
    for (const auto& c : cases) {
        home.write(c.name, c.bytes);
        json::object params{{"path", c.name}};
        if (c.maxBytes) params["maxBytes"] = *c.maxBytes;
        const auto data = ok("read_file", params);
        EXPECT_EQ(data.at("path"), at(c.name).c_str()) << c.name;
        EXPECT_EQ(data.at("size"), static_cast<int64_t>(c.bytes.size())) << c.name;
        if (c.binary) {
            EXPECT_EQ(data.at("binary"), true) << c.name;
            EXPECT_EQ(data.at("note"), "ikili dosya; içerik gösterilmedi") << c.name;
            EXPECT_FALSE(data.contains("content")) << c.name;
        } else {
            EXPECT_FALSE(data.contains("binary")) << c.name;
            EXPECT_EQ(data.at("truncated"), c.truncated) << c.name;
            EXPECT_EQ(data.at("content"), c.content.c_str()) << c.name;
        }
    }
}

TEST_F(ReadFile, LargeFilesAreReadOnlyUpToTheLimit) {
    home.write("big.txt", std::string(5 * 1024 * 1024, 'x'));
    auto data = ok("read_file", {{"path", "big.txt"}, {"maxBytes", 1000}});
    EXPECT_EQ(data.at("size"), 5 * 1024 * 1024);
    EXPECT_EQ(data.at("truncated"), true);
    EXPECT_EQ(data.at("content").as_string(), std::string(1000, 'x'));

    data = ok("read_file", {{"path", "big.txt"}});
    EXPECT_EQ(data.at("truncated"), true);
    EXPECT_EQ(data.at("content").as_string().size(), 1048576u);

    // 8 GiB that are not on disk: only the first bytes are ever read.
    const fs::path sparse = home.write("sparse.log", "hello");
    fs::resize_file(sparse, 8ULL << 30);
    data = ok("read_file", {{"path", "sparse.log"}, {"maxBytes", 5}});
    EXPECT_EQ(data.at("size"), static_cast<int64_t>(8ULL << 30));
    EXPECT_EQ(data.at("content"), "hello");
    EXPECT_EQ(data.at("truncated"), true);
    data = ok("read_file", {{"path", "sparse.log"}});
    EXPECT_EQ(data.at("binary"), true);  // the holes read as NUL bytes
}

TEST_F(ReadFile, ReadsThroughLinksAndProcFiles) {
    home.write("target.txt", "via link");
    fs::create_symlink(home / "target.txt", home / "link.txt");
    EXPECT_EQ(ok("read_file", {{"path", "link.txt"}}).at("content"), "via link");

    // Sized 0 by the kernel, yet read as far as it goes.
    const auto data = ok("read_file", {{"path", "/proc/self/status"}});
    EXPECT_EQ(data.at("size"), 0);
    EXPECT_NE(data.at("content").as_string().find("Name:"), std::string::npos);
}

TEST_F(ReadFile, WhatIsNotARegularFileIsRefused) {
    fs::create_directory(home / "folder");
    ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);  // nobody writes: opening must not wait
    EXPECT_EQ(error("read_file", {{"path", "folder"}}), at("folder") + " bir dosya değil");
    EXPECT_EQ(error("read_file", {{"path", "pipe"}}), at("pipe") + " bir dosya değil");
    EXPECT_EQ(error("read_file", {{"path", "/dev/null"}}), "/dev/null bir dosya değil");
    EXPECT_EQ(error("read_file", {{"path", "missing.txt"}}),
              "stat " + at("missing.txt") + ": No such file or directory");
}

TEST_F(DeviceActionTest, TheNodesOwnSecretFilesAreNeverShown) {
    home.write("cfg/node.json", R"({"token":"gizli"})", 0600);
    home.write("cfg/notes.txt", "serbest");
    home.write("keys/seal.key", "anahtar", 0600);
    fs::create_symlink(home / "cfg/node.json", home / "innocent.txt");
    fs::create_symlink(home / "keys", home / "keylink");
    fs::create_hard_link(home / "cfg/node.json", home / "hard.json");
    // The bridge info file does not exist yet; a folder protects what is inside it.
    context.secretPaths = {home / "cfg/node.json", home / "cfg/extension-bridge.json", home / "keys"};
    home.write("cfg/extension-bridge.json", R"({"token":"köprü"})", 0600);

    const auto refusedFile = [](const fs::path& shown) {
        return shown.string() + " düğümün kendi gizli dosyası; okunamaz";
    };
    for (const std::string path : {"cfg/node.json", "cfg/../cfg/node.json", "innocent.txt", "hard.json",
                                   "cfg/extension-bridge.json", "keys/seal.key", "keylink/seal.key"}) {
        EXPECT_EQ(error("read_file", {{"path", path}}), refusedFile((home.path() / path).lexically_normal()))
            << path;
    }
    for (const std::string path : {"keys", "keylink"}) {
        EXPECT_EQ(error("list_dir", {{"path", path}}),
                  at(path) + " düğümün kendi gizli dosyalarını tutuyor; listelenemez")
            << path;
    }
    // What is beside the secrets stays the user's: the folder lists, other files read.
    EXPECT_EQ(ok("read_file", {{"path", "cfg/notes.txt"}}).at("content"), "serbest");
    EXPECT_EQ(ok("list_dir", {{"path", "cfg"}}).at("total"), 3);
}

class ListDir : public DeviceActionTest {};

TEST_F(ListDir, ReportsKindsAndSizes) {
    home.write("mixed/file.txt", "abc");
    fs::create_directory(home / "mixed/folder");
    fs::create_symlink("file.txt", home / "mixed/link");
    fs::create_symlink("nowhere", home / "mixed/broken");
    ASSERT_EQ(::mkfifo((home / "mixed/pipe").c_str(), 0600), 0);

    const auto data = ok("list_dir", {{"path", "mixed"}});
    EXPECT_EQ(data.at("path"), at("mixed").c_str());
    EXPECT_EQ(data.at("total"), 5);
    std::map<std::string, std::pair<std::string, json::value>> seen;
    for (const auto& e : data.at("entries").as_array()) {
        const auto& o = e.as_object();
        seen[std::string(o.at("name").as_string())] = {std::string(o.at("kind").as_string()), o.at("size")};
    }
    const std::map<std::string, std::pair<std::string, json::value>> expected = {
        {"file.txt", {"dosya", 3}},     {"folder", {"klasör", nullptr}}, {"link", {"diğer", nullptr}},
        {"broken", {"diğer", nullptr}}, {"pipe", {"diğer", nullptr}},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ListDir, ReportsTheFirstFiveHundredOfAllEntries) {
    for (int i = 0; i < 600; ++i) home.write("many/f" + std::to_string(i), std::string(i % 7, 'z'));
    const auto data = ok("list_dir", {{"path", "~/many"}});
    EXPECT_EQ(data.at("total"), 600);
    const auto& entries = data.at("entries").as_array();
    ASSERT_EQ(entries.size(), 500u);
    std::set<std::string> names;
    for (const auto& e : entries) {
        const auto& o = e.as_object();
        const std::string name(o.at("name").as_string());
        names.insert(name);
        EXPECT_EQ(o.at("kind"), "dosya");
        EXPECT_EQ(o.at("size"), std::stoi(name.substr(1)) % 7) << name;
    }
    EXPECT_EQ(names.size(), 500u);
}

TEST_F(ListDir, NamesThatAreNotUtf8AreMadeValid) {
    home.write(
        "odd/a\xFF"
        "b",
        "");
    const auto data = ok("list_dir", {{"path", "odd"}});
    EXPECT_EQ(data.at("entries").as_array().at(0).as_object().at("name"), ("a" + kReplacement + "b").c_str());
}

TEST_F(ListDir, FailuresAreTheFileSystemsOwn) {
    home.write("plain.txt", "x");
    EXPECT_EQ(error("list_dir", {{"path", "nope"}}), "opendir " + at("nope") + ": No such file or directory");
    EXPECT_EQ(error("list_dir", {{"path", "plain.txt"}}), "opendir " + at("plain.txt") + ": Not a directory");
}

class NativeActions : public DeviceActionTest {};

TEST_F(NativeActions, AbsentExecutorsAnswerWithTheirText) {
    const std::vector<std::pair<std::string, json::object>> cases = {
        {"open_url", {{"url", "https://example.com/"}}},
        {"screenshot", {}},
        {"desktop_act", {{"type", "click"}, {"x", 1}, {"y", 2}}},
        {"browser_read", {}},
        {"browser_act", {{"type", "reload"}}},
    };
    const std::map<std::string, std::string> texts = {
        {"open_url", "adres açma bu düğümde yok"},
        {"screenshot", "ekran görüntüsü bu düğümde yok"},
        {"desktop_act", "masaüstü kontrol sürücüsü bu düğümde yok"},
        {"browser_read", "gömülü tarayıcı bu sürümde yok"},
        {"browser_act", "gömülü tarayıcı bu sürümde yok"},
    };
    for (const auto& [action, params] : cases) EXPECT_EQ(error(action, params), texts.at(action)) << action;
}

TEST_F(NativeActions, PresentExecutorsGetTheParamsAndTheSignal) {
    std::vector<std::string> calls;
    common::AbortController controller;
    context.cancel = controller.signal();
    const auto record = [&](std::string name) -> NativeAction {
        return [&calls, name](json::object params,
                              common::AbortSignal cancel) -> asio::awaitable<common::Result<json::value>> {
            calls.push_back(name + " " + common::stringifyJson(params) +
                            (cancel.aborted() ? " aborted" : ""));
            co_return json::value(json::object{{"from", name}});
        };
    };
    context.native.screenshot = record("screenshot");
    context.native.desktopAct = record("desktop");
    context.native.browserRead = record("read");
    context.native.browserAct = record("act");
    context.native.openUrl = [&calls](std::string url,
                                      common::AbortSignal) -> asio::awaitable<common::Status> {
        calls.push_back("open " + url);
        co_return common::Ok{};
    };
    controller.abort();  // shows that the executors get the call's own signal

    EXPECT_EQ(ok("screenshot", {}).at("from"), "screenshot");
    EXPECT_EQ(ok("desktop_act", {{"type", "click"}, {"x", 5}}).at("from"), "desktop");
    EXPECT_EQ(ok("browser_read", {}).at("from"), "read");
    EXPECT_EQ(ok("browser_act", {{"type", "back"}}).at("from"), "act");
    EXPECT_EQ(ok("open_url", {{"url", "https://example.com/a"}}),
              (json::object{{"opened", "https://example.com/a"}}));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "screenshot {} aborted", R"(desktop {"type":"click","x":5} aborted)",
                         "read {} aborted", R"(act {"type":"back"} aborted)", "open https://example.com/a"}));
}

TEST_F(NativeActions, FailuresOfExecutorsPassThrough) {
    context.native.openUrl = [](std::string, common::AbortSignal) -> asio::awaitable<common::Status> {
        co_return common::fail("köprüye ulaşılamadı");
    };
    context.native.desktopAct = [](json::object, common::AbortSignal) -> asio::awaitable<Outcome> {
        co_return common::fail("erişilebilirlik izni yok");
    };
    EXPECT_EQ(error("open_url", {{"url", "https://example.com/"}}), "köprüye ulaşılamadı");
    EXPECT_EQ(error("desktop_act", {{"type", "move"}}), "erişilebilirlik izni yok");
}

TEST_F(DeviceActionTest, UnknownActionsAreRefused) {
    EXPECT_EQ(error("format_disk", {}), "bilinmeyen cihaz eylemi: format_disk");
}

TEST_F(DeviceActionTest, TheClientFunctionRunsEachCallWithItsOwnSignal) {
    home.write("notes.txt", "from the function");
    common::AbortController stale;
    stale.abort();
    context.cancel = stale.signal();  // replaced by each call's own signal
    const DeviceActionFunction function = deviceActionFunction(context);

    const auto call = [&](std::string action, json::object params, common::AbortSignal signal) {
        asio::io_context io;
        std::optional<Outcome> outcome;
        asio::co_spawn(
            io,
            [&]() -> asio::awaitable<void> {
                outcome = co_await function(std::move(action), std::move(params), std::move(signal));
            },
            asio::detached);
        io.run();
        return std::move(*outcome);
    };
    const auto read = call("read_file", {{"path", "notes.txt"}}, common::AbortSignal());
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->at("content"), "from the function");

    const auto ran = call("run_command", {{"command", "echo ran"}}, common::AbortSignal());
    ASSERT_TRUE(ran.ok()) << ran.message();
    EXPECT_EQ(ran->at("stdout"), "ran\n");

    common::AbortController cancelled;
    cancelled.abort();
    const auto refused = call("run_command", {{"command", "touch marker"}}, cancelled.signal());
    EXPECT_EQ(refused.ok() ? "" : refused.message(), "komut iptal edildi");
    EXPECT_FALSE(fs::exists(home / "marker"));
}

}  // namespace
}  // namespace velkarin::node_core

// Session files of the API agent harness in a temporary folder.
#include <gtest/gtest.h>

#include <fstream>

#include "harness/session_file.hpp"
#include "test_support.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node::harness {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;

// Builds a minimal chat message with only role and content.
json::object message(std::string role, std::string content) {
    return {{"role", std::move(role)}, {"content", std::move(content)}};
}

// The id is reduced to ASCII letters, digits and dashes ("../x/ y_z!ş" becomes "xyz"), so it
// cannot leave the ".api-oturum" folder. An id that filters to nothing, or an empty id, yields an
// empty path.
TEST(SessionFile, TheIdKeepsLettersDigitsAndDashes) {
    EXPECT_EQ(sessionFile("/kök", "a1-B2"), fs::path("/kök/.api-oturum/a1-B2.json"));
    EXPECT_EQ(sessionFile("/kök", "../x/ y_z!ş"), fs::path("/kök/.api-oturum/xyz.json"));
    EXPECT_EQ(sessionFile("/kök", "../"), fs::path());
    EXPECT_EQ(sessionFile("/kök", ""), fs::path());
}

// Saving keeps the last 80 of 100 messages (indices 20 to 99). It then drops tool messages at the
// front, since their calls were cut off, which removes 20 and 21. That leaves 78 messages starting
// at index 22.
TEST(SessionFile, KeepsTheLast80WithoutLeadingToolMessages) {
    testing::TempDir root;
    json::array conversation;
    for (int i = 0; i < 100; ++i) {
        // Messages 20 and 21 (the first two of the last 80) answer a tool call.
        const bool tool = i == 20 || i == 21;
        json::object m =
            message(tool ? "tool" : (i % 2 ? "assistant" : "user"), "mesaj " + std::to_string(i));
        if (tool) m["tool_call_id"] = "call-" + std::to_string(i);
        conversation.push_back(std::move(m));
    }
    saveSession(root.path(), "oturum-1", conversation);
    const fs::path file = root.path() / ".api-oturum" / "oturum-1.json";
    ASSERT_TRUE(fs::is_regular_file(file));
    // The session file is readable and writable by its owner only.
    EXPECT_EQ(testing::fileMode(file), 0600);

    const json::array loaded = loadSession(root.path(), "oturum-1");
    ASSERT_EQ(loaded.size(), 78u);
    EXPECT_EQ(loaded.front(), conversation[22]);
    EXPECT_EQ(loaded.back(), conversation[99]);
}

// Only tool contents longer than 4000 code points are cut, to the first 4000 plus "…". Since "ğ"
// is two bytes in UTF-8, that is the first 8000 bytes, and the count is 4001 with the ellipsis. A
// tool content of exactly 4000 characters and a 9000-character user message stay whole.
TEST(SessionFile, LongToolContentsAreCutAndOthersKept) {
    testing::TempDir root;
    std::string longTool;
    for (int i = 0; i < 5000; ++i) longTool += "ğ";
    const std::string longUser(9000, 'u');
    json::array conversation{
        message("user", longUser),
        json::object{
            {"role", "assistant"},
            {"content", nullptr},
            {"tool_calls", json::array{json::object{
                               {"id", "c1"},
                               {"type", "function"},
                               {"function", {{"name", "read_file"}, {"arguments", R"({"path":"a"})"}}}}}}},
        json::object{{"role", "tool"}, {"tool_call_id", "c1"}, {"content", longTool}},
        json::object{{"role", "tool"}, {"tool_call_id", "c2"}, {"content", std::string(4000, 't')}}};
    saveSession(root.path(), "s", conversation);
    const json::array loaded = loadSession(root.path(), "s");
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_EQ(loaded[0], conversation[0]);
    EXPECT_EQ(loaded[1], conversation[1]);
    const std::string cut(loaded[2].at("content").as_string());
    EXPECT_EQ(common::codePointCount(cut), 4001u);
    EXPECT_EQ(cut, longTool.substr(0, 8000) + "…");
    EXPECT_EQ(loaded[2].at("tool_call_id"), "c1");
    EXPECT_EQ(loaded[3], conversation[3]);
}

// The second save fully replaces the first, and the folder holds exactly one entry afterwards, so
// no temporary file is left behind.
TEST(SessionFile, ASaveReplacesTheFormerSession) {
    testing::TempDir root;
    saveSession(root.path(), "s", {message("user", "bir")});
    saveSession(root.path(), "s", {message("user", "iki"), message("assistant", "tamam")});
    EXPECT_EQ(loadSession(root.path(), "s"),
              (json::array{message("user", "iki"), message("assistant", "tamam")}));
    // Nothing but the file itself is left in the folder (no temporary files).
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root.path() / ".api-oturum")) ++entries;
    EXPECT_EQ(entries, 1u);
}

// Saving under a root that is a regular file, or with an id that filters to nothing, is a silent
// no-op. No folder is created and the existing file keeps its content.
TEST(SessionFile, FailuresToSaveAreIgnored) {
    testing::TempDir root;
    const fs::path notAFolder = root.write("dosya", "x");
    saveSession(notAFolder, "s", {message("user", "bir")});
    saveSession(root.path(), "!!!", {message("user", "bir")});
    EXPECT_FALSE(fs::exists(root.path() / ".api-oturum"));
    EXPECT_EQ(std::ifstream(notAFolder).get(), 'x');
}

// Loading yields an empty array for a missing file, truncated JSON, a non-array value, an empty
// file, a symlink (even to a valid session), a directory, and an empty id. It also yields nothing
// for a file larger than SESSION_MAX_BYTES: the quotes and brackets push it past the limit.
TEST(SessionFile, UnusableFilesLoadAsNothing) {
    testing::TempDir root;
    const fs::path folder = root.path() / ".api-oturum";
    root.write(".api-oturum/bozuk.json", "[{\"role\":");
    root.write(".api-oturum/nesne.json", R"({"role":"user"})");
    root.write(".api-oturum/bos.json", "");
    root.write(".api-oturum/gecerli.json", R"([{"role":"user","content":"merhaba"}])");
    fs::create_symlink(folder / "gecerli.json", folder / "bag.json");
    fs::create_directory(folder / "klasor.json");
    root.write(".api-oturum/dev.json", "[\"" + std::string(SESSION_MAX_BYTES, 'x') + "\"]");
    for (const char* id : {"yok", "bozuk", "nesne", "bos", "bag", "klasor", "dev", ""}) {
        EXPECT_TRUE(loadSession(root.path(), id).empty()) << id;
    }
    EXPECT_EQ(loadSession(root.path(), "gecerli"), (json::array{message("user", "merhaba")}));
}

}  // namespace
}  // namespace velkarin::node::harness

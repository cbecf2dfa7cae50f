// The rotating log file of `run --log-file`.
#include <gtest/gtest.h>

#include <ostream>

#include "devpanel_fixture.hpp"
#include "log_file.hpp"
#include "node_cli_fixture.hpp"

namespace velkarin::node {
namespace {

namespace fs = std::filesystem;

// The 13-byte line already in the file counts toward the 64-byte limit. Rotation happens only
// after a whole line takes the size past the limit. The line that crosses it stays in node.log.1,
// the next line starts a fresh node.log, and the fresh file ends up with mode 0600.
TEST(LogFile, AppendsWholeLinesAndRotatesAtTheLimit) {
    testing::TempDir dir;
    const fs::path file = dir.path() / "node.log";
    dir.write("node.log", "earlier line\n", 0600);
    {
        // The second argument is the size limit in bytes. The inner block ends before the files
        // are read, so the stream and buffer are gone and every line is on disk.
        auto buf = RotatingLogBuf::open(file, 64);
        ASSERT_TRUE(buf.ok()) << buf.message();
        std::ostream log(buf->get());
        log << std::string(30, 'a') << '\n' << std::flush;  // 13 + 31 = 44 bytes: still below 64
        EXPECT_FALSE(fs::exists(dir.path() / "node.log.1"));
        log << std::string(30, 'b') << '\n' << std::flush;  // 75 bytes: rotated after this line
        log << "after rotation\n" << std::flush;
    }
    EXPECT_EQ(NodeCli::readFile(dir.path() / "node.log.1"),
              "earlier line\n" + std::string(30, 'a') + "\n" + std::string(30, 'b') + "\n");
    EXPECT_EQ(NodeCli::readFile(file), "after rotation\n");
    EXPECT_EQ(testing::fileMode(file), 0600);
}

// Opening fails when the log path is a symbolic link, even one pointing at an existing, empty,
// writable file in the same folder.
TEST(LogFile, NeverWritesThroughALink) {
    testing::TempDir dir;
    const auto target = dir.write("elsewhere", "");
    fs::create_symlink(target, dir.path() / "node.log");
    auto buf = RotatingLogBuf::open(dir.path() / "node.log");
    EXPECT_FALSE(buf.ok());
}

// A panel that refuses the token makes run exit with 3. With --log-file, nothing reaches stdout or
// stderr: the start-up line and the refusal message appear in the file as JSON records with a
// "msg" field. A path under folders that do not exist fails with exit 1 and an "open " error on
// stderr.
TEST_F(NodeCli, RunWritesItsLogToTheFileGiven) {
    testing::DevpanelFixture refusing;
    writeConfig(R"({"panelUrl":")" + refusing.url() + R"(","deviceId":"d","token":"unknown"})");
    const fs::path log = home_.path() / "node.log";
    auto refused = node({"run", "--log-file", log.string()});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "");
    const std::string text = readFile(log);
    EXPECT_NE(text.find("\"msg\":\"düğüm açılıyor\""), std::string::npos) << text;
    EXPECT_NE(text.find("Eşleşme iptal edilmiş ya da anahtar geçersiz"), std::string::npos) << text;

    auto unusable = node({"run", "--log-file", (home_.path() / "no" / "such" / "dir" / "x.log").string()});
    EXPECT_EQ(unusable.exitCode, 1);
    EXPECT_NE(unusable.err.find("open "), std::string::npos) << unusable.err;
}

}  // namespace
}  // namespace velkarin::node

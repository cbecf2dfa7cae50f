/*
 * Checks atomicWriteFile: the content lands at the target with the requested file and folder
 * modes, an existing file is replaced, the temporary name has a fixed shape, busy renames are
 * retried with doubling waits, and failures leave the old file and no temporary behind.
 * RefusingRename is injected through AtomicWriteOptions::rename to make the first calls fail with
 * a chosen errno and to record each source path and call time. Each test gets a fresh TempDir from
 * the fixture, and namesIn and contentOf read the folder and file back afterwards.
 */
#include "velkarin/common/atomic_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "test_support.hpp"

namespace velkarin::common {
namespace {

using velkarin::testing::fileMode;
using velkarin::testing::TempDir;
namespace fs = std::filesystem;

// Sorted so that comparisons do not depend on the order in which the directory iterator yields
// entries.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A read error becomes "<message>" text, so a failed expectation prints the reason instead of
// throwing.
std::string contentOf(const fs::path& path) {
    auto text = readWholeFile(path);
    return text.ok() ? *text : "<" + text.message() + ">";
}

// A rename that refuses with `error` for its first `refusals` calls and remembers what it saw.
struct RefusingRename {
    int error;
    int refusals;
    std::vector<std::string> sources;
    std::vector<std::chrono::steady_clock::time_point> times;

    // The lambda captures this, so the RefusingRename must outlive every write that uses the
    // returned function.
    std::function<int(const char*, const char*)> fn() {
        return [this](const char* from, const char* to) {
            sources.emplace_back(from);
            times.push_back(std::chrono::steady_clock::now());
            // Calls are counted by the size of sources after the push. With refusals 5, calls 1 to
            // 5 return -1 with errno set, and call 6 does the real rename.
            if (static_cast<int>(sources.size()) <= refusals) {
                errno = error;
                return -1;
            }
            return ::rename(from, to);
        };
    }
};

class AtomicFile : public ::testing::Test {
  protected:
    TempDir dir;
};

TEST_F(AtomicFile, WritesNewFileWithExactModeAndCreatesFolders) {
    const mode_t oldMask = ::umask(077);  // the mode asked for is the mode set, whatever the umask
    const fs::path target = dir / "deep/er/secret.json";
    AtomicWriteOptions options;
    options.mode = 0640;
    options.dirMode = 0700;
    const Status st = atomicWriteFile(target, "{\"a\":1}", options);
    ::umask(oldMask);
    // The umask is restored before this assertion, so a failure cannot leave it changed for later
    // tests.
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(contentOf(target), "{\"a\":1}");
    EXPECT_EQ(fileMode(target), 0640);
    EXPECT_EQ(fileMode(dir / "deep"), 0700);
    EXPECT_EQ(fileMode(dir / "deep/er"), 0700);
    // A lone name in the folder shows that no temporary file was left beside the target.
    EXPECT_EQ(namesIn(dir / "deep/er"), std::vector<std::string>{"secret.json"});
}

TEST_F(AtomicFile, ReplacesExistingFileAndItsMode) {
    // The old content is longer than the new, so any leftover tail would show in contentOf if the
    // old bytes were written over without truncating.
    const fs::path target = dir.write("token.secret", "old content that is longer", 0644);
    AtomicWriteOptions options;
    options.mode = 0600;
    ASSERT_TRUE(atomicWriteFile(target, "new", options).ok());
    EXPECT_EQ(contentOf(target), "new");
    EXPECT_EQ(fileMode(target), 0600);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"token.secret"});
}

TEST_F(AtomicFile, TemporaryNameHasPidAndRandomPart) {
    const fs::path target = dir / "a.json";
    // With error 0 and refusals 0 the rename never refuses; it only records the source paths.
    RefusingRename rename{0, 0, {}, {}};
    AtomicWriteOptions options;
    options.rename = rename.fn();
    ASSERT_TRUE(atomicWriteFile(target, "x", options).ok());
    ASSERT_TRUE(atomicWriteFile(target, "y", options).ok());
    ASSERT_EQ(rename.sources.size(), 2u);
    // Every regex metacharacter in the target path is escaped ("\$&" puts a backslash before the
    // whole match). The expected suffix is then a dot, this process id, a dot, eight lower-case
    // hex digits and ".tmp".
    const std::regex shape(
        std::regex_replace(target.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\\." +
        std::to_string(::getpid()) + "\\.[0-9a-f]{8}\\.tmp");
    EXPECT_TRUE(std::regex_match(rename.sources[0], shape)) << rename.sources[0];
    EXPECT_TRUE(std::regex_match(rename.sources[1], shape)) << rename.sources[1];
    // Two writes of the same target in one process must still use different temporaries, so the
    // random part must change.
    EXPECT_NE(rename.sources[0], rename.sources[1]);
}

TEST_F(AtomicFile, RetriesBusyRenamesWithGrowingWaits) {
    for (const int error : {EPERM, EBUSY, EACCES}) {
        const fs::path target = dir.write("busy.json", "old");
        // EPERM, EBUSY and EACCES are each refused five times, and the sixth call succeeds.
        RefusingRename rename{error, 5, {}, {}};
        AtomicWriteOptions options;
        options.rename = rename.fn();
        const Status st = atomicWriteFile(target, "new", options);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(rename.sources.size(), 6u);  // the first try and five retries
        EXPECT_EQ(contentOf(target), "new");
        // The waits before the retries are at least 25, 50, 100, 200 and 400 ms.
        for (size_t i = 1; i < rename.times.size(); ++i) {
            // Only lower bounds are checked, because a sleep can run long but not short.
            EXPECT_GE(rename.times[i] - rename.times[i - 1], std::chrono::milliseconds(25 << (i - 1)))
                << "before retry " << i;
        }
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"busy.json"});
    }
}

TEST_F(AtomicFile, GivesUpAfterTheLastRetryOrOnOtherErrorsAndRemovesTheTemporary) {
    // calls is the expected number of rename attempts, and reason is the error text expected after
    // "rename <target>: ".
    struct Case {
        int error;
        int maxRetries;
        size_t calls;
        const char* reason;
    };
    // EBUSY with maxRetries 5 gives 1 + 5 = 6 calls, and EACCES with 2 gives 3. EXDEV and ENOSPC
    // are not retried, so each makes one call.
    const Case cases[] = {
        {EBUSY, 5, 6, "Device or resource busy"},
        {EACCES, 2, 3, "Permission denied"},
        {EXDEV, 5, 1, "Invalid cross-device link"},
        {ENOSPC, 5, 1, "No space left on device"},
    };
    for (const auto& c : cases) {
        const fs::path target = dir.write("kept.json", "old");
        // refusals 100 is above every expected call count, so every attempt fails.
        RefusingRename rename{c.error, 100, {}, {}};
        AtomicWriteOptions options;
        options.rename = rename.fn();
        options.maxRetries = c.maxRetries;
        // A 1 ms base delay keeps the retrying cases fast.
        options.baseDelayMs = 1;
        const Status st = atomicWriteFile(target, "new", options);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.message(), "rename " + target.string() + ": " + c.reason);
        EXPECT_EQ(rename.sources.size(), c.calls);
        // The old content and the lone name in the folder show that the target was untouched and
        // the temporary was removed.
        EXPECT_EQ(contentOf(target), "old");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"kept.json"});
    }
}

TEST_F(AtomicFile, FolderThatCannotBeMadeIsAnError) {
    dir.write("blocker", "a file where a folder should be");
    // A regular file named blocker sits where a parent folder is needed, so creating blocker/sub
    // fails; this write uses the default options.
    const Status st = atomicWriteFile(dir / "blocker/sub/x.json", "data");
    ASSERT_FALSE(st.ok());
    EXPECT_THAT(st.message(), ::testing::HasSubstr("Not a directory"));
    // Nothing was created beside the blocker.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"blocker"});
}

}  // namespace
}  // namespace velkarin::common

/*
 * Tests SecretStore, which keeps the device token in a platform credential tool (macOS security or
 * Linux secret-tool) and also in a token.secret file in the settings folder. Most tests swap the
 * tool for a shell script that logs its arguments and standard input and answers with a chosen
 * output and exit code. They check that the token never appears in arguments, that blank answers
 * fall back to the file, and that a failing, missing or hung tool still leaves the file usable.
 * The last test runs against a real gnome-keyring in a private D-Bus session.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "account/secret_store.hpp"
#include "test_support.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/find_on_path.hpp"

namespace velkarin::desktop {
namespace {

using velkarin::testing::readFileOr;

using velkarin::testing::fileMode;
using velkarin::testing::ProcessOptions;
using velkarin::testing::runProcess;
using velkarin::testing::TempDir;

// A stand-in credential tool: records its arguments and standard input, prints `output` and
// exits with `code`.
KeychainTool stand_in(const TempDir& dir, KeychainTool tool, const std::string& output, int code) {
    // `output` is pasted inside single quotes as a printf format, so it may hold escapes such as
    // \n but no single quote; args.log and stdin.log accumulate across calls.
    tool.program = dir.write("bin/" + tool.program,
                             "#!/bin/sh\necho \"$*\" >> \"" + (dir / "args.log").string() + "\"\ncat >> \"" +
                                 (dir / "stdin.log").string() + "\"\nprintf '" + output + "'\nexit " +
                                 std::to_string(code) + "\n",
                             0755)
                       .string();
    return tool;
}

TEST(KeychainTools, MacosArgumentListsKeepTheTokenOut) {
    const KeychainTool tool = macos_keychain_tool();
    EXPECT_EQ(tool.program, "security");
    EXPECT_EQ(tool.read_args, (std::vector<std::string>{"find-generic-password", "-a", "device_token", "-s",
                                                        "com.velkarin.desktop", "-w"}));
    EXPECT_EQ(tool.store_args, std::vector<std::string>{"-i"});
    // With -i, security reads its command from standard input, so the token travels there inside
    // double quotes, with its quote and its backslash each escaped.
    EXPECT_EQ(tool.store_input("a\"b\\c d"),
              "add-generic-password -U -a device_token -s com.velkarin.desktop -w \"a\\\"b\\\\c d\"\n");
}

TEST(KeychainTools, LinuxSecretToolReadsTheTokenFromStandardInput) {
    const KeychainTool tool = linux_secret_tool();
    EXPECT_EQ(tool.program, "secret-tool");
    EXPECT_EQ(tool.read_args, (std::vector<std::string>{"lookup", "service", "com.velkarin.desktop",
                                                        "account", "device_token"}));
    EXPECT_EQ(tool.store_args[0], "store");
    EXPECT_EQ(tool.store_input("tok"), "tok");
}

TEST(SecretStore, KeychainTokenIsTrimmed) {
    TempDir dir;
    // The C++ string holds a literal backslash-n, which printf turns into a newline that the read
    // then trims.
    SecretStore store(stand_in(dir, macos_keychain_tool(), "tok-1\\n", 0));
    EXPECT_EQ(store.read_token(dir / "cfg"), "tok-1");
}

TEST(SecretStore, FallbackFileWhenTheKeychainHasNothing) {
    TempDir dir;
    // Exit code 44 with no output counts as nothing in the keychain, so the fallback file is read;
    // a file of only whitespace also gives nothing, while blanks around a token are trimmed.
    SecretStore missing(stand_in(dir, macos_keychain_tool(), "", 44));
    EXPECT_FALSE(missing.read_token(dir / "cfg"));
    dir.write("cfg/token.secret", "  \n\t", 0600);
    EXPECT_FALSE(missing.read_token(dir / "cfg"));
    dir.write("cfg/token.secret", " from-file\n", 0600);
    EXPECT_EQ(missing.read_token(dir / "cfg"), "from-file");
    // A tool that succeeds but prints only blanks counts as empty too.
    SecretStore blank(stand_in(dir, macos_keychain_tool(), "  \\n", 0));
    EXPECT_EQ(blank.read_token(dir / "cfg"), "from-file");
}

TEST(SecretStore, RefusingKeychainStillStoresTheFile) {
    TempDir dir;
    SecretStore store(stand_in(dir, macos_keychain_tool(), "", 1));
    // The tool fails with exit 1, yet the store succeeds through the file, creating the nested
    // cfg/deep folder owner-only.
    ASSERT_TRUE(store.store_token(dir / "cfg/deep", "s3cr3t \"x\""));
    EXPECT_EQ(readFileOr(dir / "cfg/deep/token.secret"), "s3cr3t \"x\"");
    EXPECT_EQ(fileMode(dir / "cfg/deep/token.secret"), 0600);
    EXPECT_EQ(fileMode(dir / "cfg/deep"), 0700);
    EXPECT_EQ(store.read_token(dir / "cfg/deep"), "s3cr3t \"x\"");
    // The token went to the tool on its standard input, never in its arguments.
    EXPECT_EQ(readFileOr(dir / "args.log").find("s3cr3t"), std::string::npos);
    EXPECT_NE(readFileOr(dir / "stdin.log").find("-w \"s3cr3t \\\"x\\\"\""), std::string::npos);
}

TEST(SecretStore, FileIsOwnerOnlyWhateverTheUmask) {
    TempDir dir;
    SecretStore store(stand_in(dir, linux_secret_tool(), "", 1));
    // umask is restored before the assertion, so a failed store does not leave later tests running
    // with a zero umask.
    const mode_t previous = ::umask(0);
    const auto stored = store.store_token(dir / "cfg", "tok");
    ::umask(previous);
    ASSERT_TRUE(stored);
    EXPECT_EQ(fileMode(dir / "cfg/token.secret"), 0600);
}

TEST(SecretStore, MissingToolAndUnusableFolder) {
    TempDir dir;
    KeychainTool tool = linux_secret_tool();
    tool.program = (dir / "no-such-tool").string();
    SecretStore store(tool);
    // A tool that cannot even be started still leaves the file to store and read.
    ASSERT_TRUE(store.store_token(dir / "cfg", "tok"));
    EXPECT_EQ(store.read_token(dir / "cfg"), "tok");
    dir.write("file", "x");
    // A folder path under a regular file cannot be created, so the store fails with a message.
    const auto blocked = store.store_token(dir / "file/cfg", "tok");
    ASSERT_FALSE(blocked);
    EXPECT_FALSE(blocked.message().empty());
}

TEST(SecretStore, HungToolIsStoppedAtTheLimit) {
    TempDir dir;
    KeychainTool tool = linux_secret_tool();
    tool.program = dir.write("bin/secret-tool", "#!/bin/sh\nexec sleep 60\n", 0755).string();
    // The tool is given 300 ms; the 20 s bound only checks that the store did not wait out the 60
    // s sleep.
    SecretStore store(tool, std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(store.store_token(dir / "cfg", "tok"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(store.read_token(dir / "cfg"), "tok");
}

// The real Secret Service: gnome-keyring in a private D-Bus session. The test runs itself again
// inside that session.
TEST(SecretStore, RealSecretService) {
    // The outer run has no VELKARIN_TEST_IN_KEYRING: it starts a D-Bus session, unlocks a keyring
    // under a temporary HOME and re-executes this binary filtered to this test with the variable
    // set, so the second branch runs inside.
    if (const char* inside = std::getenv("VELKARIN_TEST_IN_KEYRING"); !inside) {
        TempDir home;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string script =
            "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"" + self +
            "\" --gtest_filter=SecretStore.RealSecretService";
        auto run = runProcess({common::findOnPath("dbus-run-session", common::currentEnvironment(), "linux")
                                   .value_or("dbus-run-session"),
                               "--", "sh", "-c", script},
                              ProcessOptions{.env = {{"VELKARIN_TEST_IN_KEYRING", "1"},
                                                     {"HOME", home.path().string()},
                                                     {"XDG_RUNTIME_DIR", home.path().string()},
                                                     {"XDG_DATA_HOME", (home / "data").string()},
                                                     {"DISPLAY", std::nullopt}},
                                             .timeout = std::chrono::seconds(60)});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The PASSED line guards against the inner run matching no test and still exiting 0.
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
        return;
    }
    TempDir dir;
    SecretStore store;
    ASSERT_TRUE(store.store_token(dir / "cfg", "keyring-tok"));
    // Removing the fallback file forces the read to come from the keyring.
    std::filesystem::remove(dir / "cfg/token.secret");
    EXPECT_EQ(store.read_token(dir / "cfg"), "keyring-tok");
    // A later store replaces the item.
    ASSERT_TRUE(store.store_token(dir / "cfg", "second"));
    std::filesystem::remove(dir / "cfg/token.secret");
    EXPECT_EQ(store.read_token(dir / "cfg"), "second");
    auto lookup =
        runProcess({common::findOnPath("secret-tool", common::currentEnvironment(), "linux").value_or(""),
                    "lookup", "service", "com.velkarin.desktop", "account", "device_token"});
    EXPECT_EQ(lookup.out, "second");
}

}  // namespace
}  // namespace velkarin::desktop

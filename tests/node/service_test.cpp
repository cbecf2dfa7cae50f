// The node as a per-user service: the unit and property list it writes (checked by systemd's own
// verifier and Python's property-list reader), and `service install|status|uninstall` driving a
// stand-in systemctl.
#include <gtest/gtest.h>

#include <cstdlib>

#include "node_cli_fixture.hpp"
#include "service.hpp"

namespace velkarin::node {
namespace {

namespace fs = std::filesystem;

// The run arguments mix spaces, double quotes, percent, dollar and a backslash, and the config
// path has a space, so every escape each file format needs gets exercised.
ServiceSpec awkwardService() {
    return ServiceSpec{testing::builtProgram("velkarin-node"),
                       {"--work-root", "/tmp/a b/\"q\" 100%/$HOME\\x", "--allow-terminal"},
                       {{"VELKARIN_NODE_CONFIG", "/tmp/conf dir/node.json"}}};
}

// Each word is wrapped in double quotes, quotes and backslashes get a backslash, and % and $ are
// doubled so systemd's specifier and variable expansion leave them as written. The empty word
// becomes a pair of quotes, so it still counts as one argument.
TEST(ServiceFiles, SystemdQuotingKeepsEveryCharacterLiteral) {
    struct Case {
        std::string word, quoted;
    };
    for (const auto& c : std::vector<Case>{{"plain", "\"plain\""},
                                           {"a b", "\"a b\""},
                                           {"say \"hi\"", "\"say \\\"hi\\\"\""},
                                           {"C:\\x", "\"C:\\\\x\""},
                                           {"100%", "\"100%%\""},
                                           {"$HOME", "\"$$HOME\""},
                                           {"", "\"\""}}) {
        EXPECT_EQ(systemdQuote(c.word), c.quoted) << c.word;
    }
}

TEST(ServiceFiles, TheUnitPassesSystemdsVerifier) {
    testing::TempDir dir;
    const auto unit = dir.write("velkarin-node.service", systemdUnit(awkwardService()));
    // verify --user is given its own owner-only runtime folder through XDG_RUNTIME_DIR rather than
    // the session's.
    const fs::path runtime = dir.path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    auto r = testing::runProcess({"/usr/bin/systemd-analyze", "verify", "--user", unit.string()},
                                 {.env = {{"XDG_RUNTIME_DIR", runtime.string()}}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // stderr must also be empty, since the verifier can print warnings while still exiting with 0.
    EXPECT_EQ(r.err, "") << "the verifier reports problems it does not fail on";

    const std::string text = systemdUnit(awkwardService());
    // Exit status 3 is what run returns when the panel refuses the device, so systemd restarts the
    // service on other failures but not after a refusal.
    EXPECT_NE(text.find("RestartPreventExitStatus=3\n"), std::string::npos)
        << "a refused device is not restarted";
    EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);

    // A unit with a broken line is reported, so the check above can fail.
    const auto broken = dir.write("broken.service", text + "[Service]\nRestart=sometimes\n");
    auto bad = testing::runProcess({"/usr/bin/systemd-analyze", "verify", "--user", broken.string()},
                                   {.env = {{"XDG_RUNTIME_DIR", runtime.string()}}});
    EXPECT_NE(bad.err, "");
}

// Python's plistlib reads the file back, and its values are compared as JSON. ProgramArguments
// must be the program, then "run", then the run arguments exactly as given, with no quoting.
// KeepAlive with SuccessfulExit false restarts only after an unsuccessful exit. The log path has a
// space and angle brackets, which the XML must escape.
TEST(ServiceFiles, TheLaunchdAgentIsAPropertyListWithTheArgumentsAsGiven) {
    testing::TempDir dir;
    const auto plist =
        dir.write("agent.plist", launchdPlist(awkwardService(), "/Users/u/Library/Logs/velkarin <node>.log"));
    const char* read =
        "import plistlib, sys, json\n"
        "p = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "print(json.dumps([p['Label'], p['ProgramArguments'], p['EnvironmentVariables'], p['KeepAlive'],"
        " p['StandardOutPath']]))\n";
    auto r = testing::runProcess({"/usr/bin/python3", "-c", read, plist.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto service = awkwardService();
    // The expected list is built from the same spec the file was made from, so the comparison
    // shows no argument was altered.
    common::json::array args{service.program.c_str(), "run"};
    for (const auto& a : service.runArgs) args.emplace_back(a);
    const common::json::array expected{
        "com.velkarin.node", args, common::json::object{{"VELKARIN_NODE_CONFIG", "/tmp/conf dir/node.json"}},
        common::json::object{{"SuccessfulExit", false}}, "/Users/u/Library/Logs/velkarin <node>.log"};
    EXPECT_EQ(common::parseJson(r.out).value(), common::json::value(expected)) << r.out;
}

class ServiceCommand : public NodeCli {
  protected:
    ServiceCommand() {
        // systemctl stand-in: records its arguments, answers `show` from a file the test writes.
        tools_.write("systemctl",
                     "#!/bin/sh\n"
                     "echo \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
                     "if [ \"$2\" = show ]; then cat \"$(dirname \"$0\")/show\" 2>/dev/null; fi\n"
                     "exit 0\n",
                     0755);
    }
    testing::ProcessResult service(std::vector<std::string> args) {
        args.insert(args.begin(), "service");
        // The script's folder comes first on PATH, so the program finds it before any other
        // systemctl.
        return node(args, {{"PATH", tools_.path().string() + ":" + std::getenv("PATH")}});
    }
    std::string calls() { return readFile(tools_.path() / "calls"); }

    testing::TempDir tools_;
    // The unit path sits under the HOME that node() sets to home_.
    fs::path unit_ = home_.path() / ".config" / "systemd" / "user" / "velkarin-node.service";
};

// Each run option is quoted after "run", and the config path is carried into the unit through an
// Environment= line. daemon-reload must come before enable --now so the new unit is known when it
// is started. An unknown install option exits with 1.
TEST_F(ServiceCommand, InstallWritesTheUnitAndStartsIt) {
    writeConfig(R"({"panelUrl":"https://p","deviceId":"d","token":"t"})");
    auto r = service({"install", "--work-root", "/srv/work", "--max-turns", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string unit = readFile(unit_);
    EXPECT_NE(unit.find(" \"run\" \"--work-root\" \"/srv/work\" \"--max-turns\" \"3\"\n"), std::string::npos)
        << unit;
    EXPECT_NE(unit.find("Environment=\"VELKARIN_NODE_CONFIG=" + config_.string() + "\"\n"),
              std::string::npos);
    EXPECT_EQ(calls(), "--user daemon-reload\n--user enable --now velkarin-node.service\n");

    auto bad = service({"install", "--bogus"});
    EXPECT_EQ(bad.exitCode, 1);
}

TEST_F(ServiceCommand, StatusSaysRePairAfterARefusalAndUninstallRemovesTheUnit) {
    struct Case {
        std::string show;
        int exit;
        std::string says;
    };
    // The show output decides the exit code: active gives 0, a failed main process with status 3
    // gives 3 and the re-pair advice, any other failed status gives 1 and names that status, and a
    // unit that is not found gives 1.
    const std::vector<Case> cases = {
        {"LoadState=loaded\nActiveState=active\nSubState=running\nExecMainStatus=0\n", 0,
         "Hizmet çalışıyor (running)."},
        {"LoadState=loaded\nActiveState=failed\nSubState=failed\nExecMainStatus=3\n", 3, "Yeniden eşleyin"},
        {"LoadState=loaded\nActiveState=failed\nSubState=failed\nExecMainStatus=1\n", 1, "son çıkış 1"},
        {"LoadState=not-found\nActiveState=inactive\nSubState=dead\nExecMainStatus=0\n", 1,
         "Hizmet kurulu değil"},
    };
    for (const auto& c : cases) {
        tools_.write("show", c.show);
        auto r = service({"status"});
        EXPECT_EQ(r.exitCode, c.exit) << c.show;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }

    // No settings file was written in this test, yet install still succeeds.
    ASSERT_EQ(service({"install"}).exitCode, 0);
    ASSERT_TRUE(fs::exists(unit_));
    auto removed = service({"uninstall"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_FALSE(fs::exists(unit_));
    EXPECT_NE(calls().find("--user disable --now velkarin-node.service\n"), std::string::npos);
    // An unknown subcommand exits with 2, unlike an unknown option, which exits with 1.
    EXPECT_EQ(service({"frob"}).exitCode, 2);
}

}  // namespace
}  // namespace velkarin::node

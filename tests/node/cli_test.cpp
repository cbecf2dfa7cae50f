// The command line of the real velkarin-node binary: exit codes, usage, messages and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bots/runtime_layout.hpp"
#include "http_fixture.hpp"
#include "node_cli_fixture.hpp"
#include "test_support.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::node {
namespace {

namespace fs = std::filesystem;
namespace json = common::json;
using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::HttpFixture;
using testing::ProcessResult;
using testing::TempDir;

// Runs the built velkarin-node binary through the NodeCli fixture and checks its command line end
// to end. Exit codes are 0 for success or a bare invocation, 1 for malformed lines or failures, 2
// for usage and range errors, and 3 for a refused upgrade. The tests also check where help, usage
// and errors are written, the settings file that pair writes or merges, the status report, and how
// the settings path follows the environment. HttpFixture plays the panel, answering each request
// with a FixtureResponse. kUsage is the exact usage text expected on stderr, and the help test
// also requires it verbatim inside the general help.
const std::string kUsage =
    "Kullanım:\n"
    "  velkarin-node pair --url <panel adresi> --code <eşleşme kodu> [--name <ad>]\n"
    "  velkarin-node run [--work-root <klasör>] [--max-turns <n>] [--cards-dir <klasör>] [--allow-terminal]\n"
    "  velkarin-node status\n";

TEST_F(NodeCli, UsageAndExitCodesOfTheCommandWords) {
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    // An empty command line prints usage and exits 0. An unknown word or short flag, or pair
    // without --url or --code or with an empty URL, prints the same usage and exits 2, with
    // nothing on stdout.
    const std::vector<Case> cases = {
        {{}, 0},
        {{"frobnicate"}, 2},
        {{"-v"}, 2},
        {{"pair"}, 2},
        {{"pair", "--url", "http://localhost:1"}, 2},
        {{"pair", "--code", "X"}, 2},
        {{"pair", "--url", "", "--code", "X"}, 2},
    };
    for (const auto& c : cases) {
        auto r = node(c.args);
        EXPECT_EQ(r.exitCode, c.exit) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, kUsage) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(NodeCli, HelpAndVersionGoToStandardOutput) {
    struct Case {
        std::vector<std::string> args;
        std::string starts;  //!< the output's first line
    };
    // help, --help and -h print to stdout with exit 0. After a command word they give that
    // command's help, an unknown topic after help falls back to the general help, and -h wins even
    // after other pair options.
    const std::vector<Case> cases = {
        {{"help"}, "velkarin-node: bu bilgisayarı panele cihaz olarak bağlar"},
        {{"--help"}, "velkarin-node: bu bilgisayarı panele cihaz olarak bağlar"},
        {{"-h"}, "velkarin-node: bu bilgisayarı panele cihaz olarak bağlar"},
        {{"help", "nothing"}, "velkarin-node: bu bilgisayarı panele cihaz olarak bağlar"},
        {{"help", "pair"}, "velkarin-node pair --url <panel adresi>"},
        {{"pair", "--help"}, "velkarin-node pair --url <panel adresi>"},
        {{"pair", "--url", "x", "-h"}, "velkarin-node pair --url <panel adresi>"},
        {{"run", "--help"}, "velkarin-node run [--work-root <klasör>]"},
        {{"help", "status"}, "velkarin-node status"},
        {{"status", "-h"}, "velkarin-node status"},
        {{"--version"}, "velkarin-node 0.1.0"},
        {{"version"}, "velkarin-node 0.1.0"},
    };
    for (const auto& c : cases) {
        auto r = node(c.args);
        EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.err, "") << ::testing::PrintToString(c.args);
        EXPECT_TRUE(r.out.starts_with(c.starts)) << ::testing::PrintToString(c.args) << "\n" << r.out;
    }
    // The general help holds the usage lines as they are.
    EXPECT_NE(node({"help"}).out.find(kUsage), std::string::npos);
}

TEST_F(NodeCli, MalformedCommandLinesEndWithOne) {
    // These exit 1 with a specific message instead of usage: an option missing its value, an
    // unknown option, an extra trailing word, options given to status, or a value glued to a flag
    // with '='.
    const std::vector<std::vector<std::string>> cases = {
        {"pair", "--url"},
        {"pair", "--url", "--code", "X"},
        {"pair", "--url", "http://localhost:1", "--code", "X", "extra"},
        {"pair", "--bogus", "1"},
        {"pair", "-u", "x"},
        {"status", "--url", "x"},
        {"status", "word"},
        {"run", "--max-turns"},
        {"run", "--allow-terminal=yes"},
        {"run", "--unknown"},
    };
    for (const auto& args : cases) {
        auto r = node(args);
        EXPECT_EQ(r.exitCode, 1) << ::testing::PrintToString(args);
        EXPECT_FALSE(r.err.empty()) << ::testing::PrintToString(args);
        EXPECT_NE(r.err, kUsage);
    }
}

TEST_F(NodeCli, PairWritesPrivateSettingsAndLogsTheResult) {
    // The fixture checks that the request body carries the code and name, then answers with a
    // token, a device id and level 'auto'.
    HttpFixture panel([](const FixtureRequest& r) {
        EXPECT_NE(r.body.find("\"code\":\"K1\""), std::string::npos);
        EXPECT_NE(r.body.find("\"name\":\"my box\""), std::string::npos);
        return FixtureResponse{200, R"({"token":"secret-token","deviceId":"dev_9","level":"auto"})"};
    });
    // The URL's path and query are dropped, so the stored panelUrl is the bare origin.
    auto r = node({"pair", "--url", panel.origin() + "/x?y", "--code", "K1", "--name", "my box"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The settings directory must be 0700 and the file 0600. The file holds only panelUrl,
    // deviceId and token in that order, with two-space indent and a final newline, and it must be
    // alone in its directory, so no write-side temporary file may remain.
    EXPECT_EQ(testing::fileMode(config_.parent_path()), 0700);
    EXPECT_EQ(testing::fileMode(config_), 0600);
    const std::string text = readFile(config_);
    EXPECT_EQ(text, "{\n  \"panelUrl\": \"" + panel.origin() +
                        "\",\n  \"deviceId\": \"dev_9\",\n  \"token\": \"secret-token\"\n}\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(config_.parent_path()), {}), 1)
        << "no temporary file left";

    // One log line: at, msg, then the record's fields; the token is not in it.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    // Stdout holds one JSON log line without the token. Its key order is fixed: at, msg, then
    // deviceId, panelUrl, level and config.
    EXPECT_EQ(r.out.find("secret-token"), std::string::npos);
    auto line = common::parseJson(r.out);
    ASSERT_TRUE(line.ok());
    const auto& rec = line->as_object();
    std::vector<std::string> keys;
    for (const auto& kv : rec) keys.emplace_back(kv.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"at", "msg", "deviceId", "panelUrl", "level", "config"}));
    EXPECT_EQ(rec.at("msg"), "eşlendi");
    // The panel's 'auto' level is logged as its display label, not as the raw value.
    EXPECT_EQ(rec.at("level"), "Tam otomatik");
    EXPECT_EQ(rec.at("panelUrl").as_string(), panel.origin());
    EXPECT_EQ(rec.at("config").as_string(), config_.string());
    const std::string at(rec.at("at").as_string());
    // 'at' is a 24-character UTC timestamp of the form YYYY-MM-DDTHH:MM:SS.mmmZ: 'T' at index 10,
    // '.' at 19 and 'Z' last.
    EXPECT_EQ(at.size(), 24u);
    EXPECT_EQ(at[10], 'T');
    EXPECT_EQ(at[19], '.');
    EXPECT_EQ(at.back(), 'Z');
}

TEST_F(NodeCli, PairKeepsTheOtherKeysOfAValidFileOnly) {
    HttpFixture panel([](const FixtureRequest&) {
        return FixtureResponse{200, R"({"token":"new","deviceId":"d2"})"};
    });
    // The earlier file is valid because it has a token and a deviceId. Pair replaces panelUrl,
    // token and deviceId in place and keeps every other key and the key order. It notes the
    // replaced pairing on stderr and still exits 0.
    writeConfig(
        R"({"workRoot":"/w","panelUrl":"https://old","maxTurns":5,"token":"old","deviceId":"d1","x":[1]})");
    auto replaced = node({"pair", "--url", panel.origin(), "--code", "C"});
    ASSERT_EQ(replaced.exitCode, 0);
    EXPECT_EQ(replaced.err, "Önceki eşleşmenin yerini aldı: https://old · cihaz d1\n");
    auto kept = readConfig();
    EXPECT_EQ(common::stringifyJson(kept), R"({"workRoot":"/w","panelUrl":")" + panel.origin() +
                                               R"(","maxTurns":5,"token":"new","deviceId":"d2","x":[1]})");

    // A file without a token is not valid settings: nothing of it is merged.
    writeConfig(R"({"workRoot":"/w","panelUrl":"https://old","deviceId":"d1"})");
    // With no token the old file is not merged at all. The fresh file's key order (panelUrl,
    // deviceId, token) differs from the merged one's.
    ASSERT_EQ(node({"pair", "--url", panel.origin(), "--code", "C"}).exitCode, 0);
    EXPECT_EQ(common::stringifyJson(readConfig()),
              R"({"panelUrl":")" + panel.origin() + R"(","deviceId":"d2","token":"new"})");
}

TEST_F(NodeCli, FailedPairingReportsAndChangesNothing) {
    // There are four failure sources. A non-JSON 403 gives a generic message with the status. A
    // JSON error field is shown as it stands. A plain http URL to a non-local host is refused, and
    // a URL with no host is invalid.
    HttpFixture refusing([](const FixtureRequest&) { return FixtureResponse{403, "nope"}; });
    HttpFixture erroring([](const FixtureRequest&) {
        return FixtureResponse{400, R"({"error":"Kod geçersiz."})"};
    });
    struct Case {
        std::string url, error;
    };
    const std::vector<Case> cases = {
        {refusing.origin(), "Eşleşme başarısız (403)."},
        {erroring.origin(), "Kod geçersiz."},
        {"http://panel.example.com",
         "Panel adresi https olmalı (yerel kurulumda http://localhost olabilir)."},
        {"https://", "Panel adresi geçersiz."},
    };
    // The earlier settings must remain byte for byte. Each failure goes to stderr as one JSON line
    // with msg and error, and stdout stays empty.
    const std::string before = R"({"panelUrl":"https://p","deviceId":"d","token":"t"})";
    writeConfig(before);
    for (const auto& c : cases) {
        auto r = node({"pair", "--url", c.url, "--code", "C"});
        EXPECT_EQ(r.exitCode, 1) << c.url;
        EXPECT_EQ(r.out, "");
        json::object expected{{"msg", "eşleşme başarısız"}, {"error", c.error}};
        EXPECT_EQ(r.err, common::stringifyJson(expected) + "\n") << c.url;
        EXPECT_EQ(readFile(config_), before);
    }
}

TEST_F(NodeCli, PairsOverHttpsWithAnExtraTrustedCa) {
    TempDir certDir;
    // makeTestCertificates creates a CA whose server certificate the fixture serves.
    const auto certs = testing::makeTestCertificates(certDir.path());
    HttpFixture panel(
        [](const FixtureRequest&) {
            return FixtureResponse{200, R"({"token":"t","deviceId":"d"})"};
        },
        certs);
    const std::string url = "https://localhost:" + std::to_string(panel.port());
    // Without that CA the TLS handshake fails and no settings file is written. Once
    // VELKARIN_EXTRA_CA_CERTS names the CA file, the pairing succeeds and stores the https URL.
    auto untrusted = node({"pair", "--url", url, "--code", "C"});
    EXPECT_EQ(untrusted.exitCode, 1);
    EXPECT_NE(untrusted.err.find("Panele ulaşılamadı: TLS"), std::string::npos) << untrusted.err;
    EXPECT_FALSE(fs::exists(config_));

    auto r =
        node({"pair", "--url", url, "--code", "C"}, {{"VELKARIN_EXTRA_CA_CERTS", certs.caFile.string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readConfig().at("panelUrl").as_string(), url);
}

TEST_F(NodeCli, StatusReportsTheSettings) {
    // The bot browser lines report this machine: the distribution's Chromium counts when no
    // automation build is in the (empty) home folder's cache.
    const std::string bots = fs::exists("/usr/bin/chromium")
                                 ? "Chromium hazır (sistem Chromium'u) · /usr/bin/chromium"
                                 : "Chromium kurulu değil (bot çalışmaz; kurulum: deploy/node/install.sh)";
    // Collects whichever managed policy files exist, comma-separated, in the order listed. The
    // expected policy line depends on the machine running the test, as the bot browser line above
    // does.
    std::string policyFiles;
    for (const std::string f : {"/etc/chromium/policies/managed/velkarin-bots.json",
                                "/etc/opt/chrome/policies/managed/velkarin-bots.json"}) {
        if (fs::exists(f)) policyFiles += (policyFiles.empty() ? "" : ", ") + f;
    }
    const std::string policy =
        policyFiles.empty() ? "yok (deploy/node/install.sh yazar)" : "etkin (" + policyFiles + ")";
    // The build tree lays the bot runtime out beside the node's executable; it is complete once the
    // npm project is installed and every script is in the repository.
    const auto runtime = velkarin::node_core::findBotRuntime(fs::path(VELKARIN_BIN_DIR) / "velkarin-node",
                                                             home_.path().string());
    // The runtime line likewise depends on whether findBotRuntime finds a complete bot runtime
    // beside the built executable.
    const std::string runtimeLine = runtime ? runtime->root.string() + " (düğümün yanında)"
                                            : "bulunamadı (kurulum: deploy/node/install.sh)";
    // Unpaired, status exits 1 and shows the defaults: a work root under HOME/velkarin/work, 2
    // concurrent turns and the terminal off. The expected text also assumes none of the three
    // coding CLIs is on PATH.
    auto unpaired = node({"status"});
    EXPECT_EQ(unpaired.exitCode, 1);
    EXPECT_EQ(unpaired.out,
              "Ayar dosyası: " + config_.string() +
                  "\nEşli değil (velkarin-node pair --url … --code …)\nÇalışma kökü: " +
                  (home_.path() / "velkarin" / "work").string() +
                  "\nEşzamanlı tur: 2\nTerminal: kapalı (run --allow-terminal ya da ayar dosyasında "
                  "allowTerminal: true)\nCLI'ler: hiçbiri bulunamadı (agy, claude, codex PATH’te "
                  "değil)\nBotlar: " +
                  bots + "\nBot tarayıcı ilkesi: " + policy + "\nBot çalışma ortamı: " + runtimeLine +
                  "\nSürüm: velkarin-node 0.1.0\n");

    // A relative workRoot is printed as stored, not resolved. maxTurns and allowTerminal replace
    // the defaults, and the token value never appears in the output.
    writeConfig(R"({"panelUrl":"https://p.example","deviceId":"dev_7","token":"t","workRoot":"rel/dir",)"
                R"("maxTurns":4,"allowTerminal":true})");
    auto paired = node({"status"});
    EXPECT_EQ(paired.exitCode, 0);
    EXPECT_NE(paired.out.find("\nEşli: https://p.example · cihaz dev_7\n"), std::string::npos) << paired.out;
    EXPECT_NE(paired.out.find("\nÇalışma kökü: rel/dir\n"), std::string::npos) << "shown as stored";
    EXPECT_NE(paired.out.find("\nEşzamanlı tur: 4\n"), std::string::npos);
    EXPECT_NE(paired.out.find("\nTerminal: izinli (panelden kabuk açılabilir)\n"), std::string::npos);
    EXPECT_EQ(paired.out.find("\"t\""), std::string::npos);
}

TEST_F(NodeCli, BrokenSettingsFilesCountAsNotPairedAndSayWhy) {
    struct Case {
        std::string text;
        std::string why;  //!< the start of the reason given after the file's path
    };
    // Each case is broken content for the settings file. status exits 1 with the not-paired line
    // followed by a reason naming the file. run exits 1 with the pairing hint, the path and the
    // same reason on stderr. An empty token counts as missing, and a non-string panelUrl is listed
    // together with the absent deviceId.
    const std::vector<Case> cases = {
        {"", "dosya boş"},
        {"not json", "JSON değil: "},
        {"[1]", "bir JSON nesnesi değil"},
        {"\"x\"", "bir JSON nesnesi değil"},
        {R"({"panelUrl":"p","deviceId":"d"})", "eksik alan: token"},
        {R"({"panelUrl":"p","deviceId":"d","token":""})", "eksik alan: token"},
        {R"({"panelUrl":5,"token":"t"})", "eksik alan: panelUrl, deviceId"},
    };
    for (const auto& c : cases) {
        writeConfig(c.text);
        const std::string problem = "Ayar dosyası kullanılamıyor: " + config_.string() + ": " + c.why;
        auto status = node({"status"});
        EXPECT_EQ(status.exitCode, 1) << c.text;
        EXPECT_NE(status.out.find("\nEşli değil (velkarin-node pair --url … --code …)\n" + problem),
                  std::string::npos)
            << c.text << "\n"
            << status.out;
        auto run = node({"run"});
        EXPECT_EQ(run.exitCode, 1) << c.text;
        EXPECT_TRUE(run.err.starts_with("Eşli değil. Önce: velkarin-node pair --url <panel> --code <kod>\n(" +
                                        config_.string() + ")\n" + problem))
            << c.text << "\n"
            << run.err;
    }
    // A missing file is simply not paired: no reason line.
    fs::remove(config_);
    // A missing file gives only the hint and the path, with no reason line.
    EXPECT_EQ(node({"run"}).err, "Eşli değil. Önce: velkarin-node pair --url <panel> --code <kod>\n(" +
                                     config_.string() + ")\n");
    EXPECT_EQ(node({"status"}).out.find("kullanılamıyor"), std::string::npos);
}

TEST_F(NodeCli, RunEndsWithThreeWhenTheUpgradeIsRefusedOnAConnectionKeptOpen) {
    // The refusal states no body length and the server keeps the connection: the answer's head alone
    // tells the node it is refused, long before the 15 s opening limit.
    HttpFixture panel([](const FixtureRequest&) {
        // holdOpen keeps the connection open after a 401 that states no body length, so the status
        // line is all the node can act on.
        return FixtureResponse{.status = 401, .body = "yetkisiz", .holdOpen = true};
    });
    writeConfig(R"({"panelUrl":")" + panel.origin() + R"(","deviceId":"d","token":"t"})");
    const auto started = std::chrono::steady_clock::now();
    // runProcess is called directly so the run gets its own 12 s timeout. Finishing under 12 s
    // shows the node neither waits for the body nor waits for a close.
    auto r = testing::runProcess(
        {testing::builtProgram("velkarin-node"), "run"},
        {.env = {{"HOME", home_.path().string()}, {"VELKARIN_NODE_CONFIG", config_.string()}},
         .cwd = home_.path(),
         .timeout = std::chrono::milliseconds(12000)});
    // Exit 3 and an 'unauthorized' log line on stdout set this refusal apart from a timeout.
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    EXPECT_NE(r.out.find("\"msg\":\"unauthorized\""), std::string::npos) << r.out;
}

TEST_F(NodeCli, RunRefusesAConcurrencyOutOfRange) {
    writeConfig(R"({"panelUrl":"http://127.0.0.1:1","deviceId":"d","token":"t"})");
    // --max-turns must be an integer in 1..16, and each rejected value exits 2. The panel URL
    // points at an unused port, so no panel is needed for these cases.
    for (const std::string n : {"0", "17", "2.5", "abc", "-1", "", "1e1x"}) {
        auto r = node({"run", "--max-turns=" + n});
        EXPECT_EQ(r.exitCode, 2) << n;
        EXPECT_EQ(r.err, "--max-turns 1..16 arasında bir tam sayı olmalı\n") << n;
    }
    // A bad maxTurns in the file gives the same flag-named message, so the file value goes through
    // the same range check.
    for (const std::string setting : {"\"abc\"", "0", "2.5", "[2]"}) {
        writeConfig(R"({"panelUrl":"http://127.0.0.1:1","deviceId":"d","token":"t","maxTurns":)" + setting +
                    "}");
        auto r = node({"run"});
        EXPECT_EQ(r.exitCode, 2) << setting;
        EXPECT_EQ(r.err, "--max-turns 1..16 arasında bir tam sayı olmalı\n") << setting;
    }
}

TEST_F(NodeCli, DefaultSettingsFileFollowsXdgConfigHome) {
    TempDir xdg;
    HttpFixture panel([](const FixtureRequest&) {
        return FixtureResponse{200, R"({"token":"t","deviceId":"d"})"};
    });
    // With VELKARIN_NODE_CONFIG unset, the default path is XDG_CONFIG_HOME/velkarin/node.json.
    auto r = node({"pair", "--url", panel.origin(), "--code", "C"},
                  {{"VELKARIN_NODE_CONFIG", std::nullopt}, {"XDG_CONFIG_HOME", xdg.path().string()}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(xdg.path() / "velkarin" / "node.json"));

    // An empty VELKARIN_NODE_CONFIG is treated like an unset one. With XDG_CONFIG_HOME not given,
    // the path falls back to HOME/.config/velkarin/node.json.
    auto home = node({"pair", "--url", panel.origin(), "--code", "C"}, {{"VELKARIN_NODE_CONFIG", ""}});
    ASSERT_EQ(home.exitCode, 0) << home.err;
    EXPECT_TRUE(fs::exists(home_.path() / ".config" / "velkarin" / "node.json"));
}

}  // namespace
}  // namespace velkarin::node

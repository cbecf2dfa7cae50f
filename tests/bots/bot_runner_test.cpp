// The bot runner for real: Node.js 22 under its permission model with the node's argument list, a
// job on standard input, the shared headless Chromium server, test pages on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "bot_runtime_support.hpp"
#include "velkarin/common/base64.hpp"

namespace velkarin::testing {
namespace {

namespace json = common::json;

// Builds the failure text for the asserts: the exit code, then each event and each non-event
// stdout line cut to 300 characters, then at most 2000 characters of stderr.
std::string describe(const RunnerRun& run) {
    std::string out = "exit " + std::to_string(run.exitCode) + "\n";
    for (const auto& e : run.events) out += common::stringifyJson(e).substr(0, 300) + "\n";
    for (const auto& l : run.otherLines) out += "other: " + l.substr(0, 300) + "\n";
    return out + "stderr: " + run.err.substr(0, 2000);
}

TEST(BotRunner, RunsABotThatFillsAFormTakesAScreenshotAndReturnsAMaskedResult) {
    RunnerJob job;
    // A TypeScript entry that imports a relative package file and node:crypto, reads a credential,
    // logs it, submits the test form and returns three values. The hash length shows that
    // node:crypto really loaded.
    job.files["bot.ts"] = R"(
import { label } from './lib/label.ts';
import { createHash } from 'node:crypto';
type Ctx = { page: any; input: { path: string }; secrets: any; log: (...p: unknown[]) => void; artifact: any };
export default async function run({ page, input, secrets, log, artifact }: Ctx) {
  const login = secrets.get('site');
  await page.goto(input.path);
  await page.fill('#user', login.user);
  await page.fill('#pw', login.password);
  log('dolduruldu', login.password, { user: login.user });
  console.warn('uyarı', 1);
  await Promise.all([page.waitForURL('**/echo**'), page.click('#go')]);
  artifact('ekran.png', await page.screenshot());
  return { label: label(), echo: await page.textContent('#echo'), hash: createHash('sha256').update('a').digest('hex').length };
}
)";
    job.files["lib/label.ts"] = "export const label = (): string => 'tamam';\n";
    // The /form page of the test site sends its fields by GET to /echo, which prints the query
    // string back.
    job.input["path"] = testSite().origin() + "/form";
    // The 14-character password is long enough to be masked; the 3-character user name is not.
    job.secrets["site"] = json::object{{"user", "ali"}, {"password", "gizli-parola-9"}};
    const auto run = runRunner(job);
    ASSERT_EQ(run.exitCode, 0) << describe(run);

    // A successful run emits exactly one result event.
    const auto results = run.ofType("result");
    ASSERT_EQ(results.size(), 1u) << describe(run);
    const auto& output = results[0].at("output").as_object();
    EXPECT_EQ(output.at("label").as_string(), "tamam");
    // A SHA-256 digest is 32 bytes, which is 64 hex characters.
    EXPECT_EQ(output.at("hash").as_int64(), 64);
    // The page really received the credential; what comes back has it masked, the 3-letter user
    // name (shorter than the mask minimum) stays.
    EXPECT_EQ(output.at("echo").as_string(), "user=ali&pw=••••");
    // The test site records every request target, so the unmasked password must appear in one of
    // them. Masking applies to what the bot reports, not to what it sends.
    const auto requests = testSite().requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const FixtureRequest& r) {
        return r.target.find("/echo?user=ali&pw=gizli-parola-9") != std::string::npos;
    }));
    // The log() arguments are joined by spaces, with the object in Node's inspect form, and the
    // password is masked; console.warn lands at the warn level.
    EXPECT_EQ(run.logs("info"), std::vector<std::string>{"dolduruldu •••• { user: 'ali' }"}) << describe(run);
    EXPECT_EQ(run.logs("warn"), std::vector<std::string>{"uyarı 1"});

    const auto artifacts = run.ofType("artifact");
    ASSERT_EQ(artifacts.size(), 1u);
    EXPECT_EQ(artifacts[0].at("name").as_string(), "ekran.png");
    EXPECT_EQ(artifacts[0].at("mime").as_string(), "image/png");
    // Artifact bytes travel as base64. The decoded length must equal the reported size, and bytes
    // 1 to 3 of a PNG signature spell PNG.
    const std::string_view data = artifacts[0].at("data").as_string();
    const auto size = common::base64DecodedSize(data);
    ASSERT_TRUE(size);
    std::string png(*size, '\0');
    ASSERT_TRUE(common::base64DecodeInto(data, png.data(), png.size()));
    EXPECT_EQ(static_cast<int64_t>(png.size()), artifacts[0].at("size").as_int64());
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The run must leave no error events.
    EXPECT_TRUE(run.errors().empty()) << describe(run);
}

TEST(BotRunner, ARequestToAnUndeclaredSiteFailsAndIsLoggedOnce) {
    // 127.0.0.2 reaches the same test server, but only 127.0.0.1's origin is declared.
    const std::string other = "http://127.0.0.2:" + std::to_string(testSite().port());
    RunnerJob job;
    // Makes three tries at the undeclared origin, two navigations and one fetch from inside the
    // page, and each must throw.
    job.files["bot.js"] = R"(
export default async function run({ page, input }) {
  await page.goto(input.site);
  const failures = [];
  for (let i = 0; i < 2; i++) {
    try { await page.goto(input.other + '/?n=' + i); failures.push('geçti'); } catch (e) { failures.push('kaldı'); }
  }
  const fetched = await page.evaluate(async (u) => { try { await fetch(u); return 'geçti'; } catch { return 'kaldı'; } }, input.other + '/x');
  return { failures, fetched };
}
)";
    // No job.sites are set, so jobFor declares only the test site's origin.
    job.input["site"] = testSite().origin() + "/";
    job.input["other"] = other;
    const auto run = runRunner(job);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const auto output = run.ofType("result").at(0).at("output").as_object();
    EXPECT_EQ(common::stringifyJson(output), R"({"failures":["kaldı","kaldı"],"fetched":"kaldı"})");
    // Three blocked requests yield a single warning for the origin.
    EXPECT_EQ(run.logs("warn"), std::vector<std::string>{"engellendi (izinsiz site): " + other});
    for (const auto& r : testSite().requests())
        EXPECT_EQ(r.target.find("127.0.0.2"), std::string::npos) << r.target;
}

TEST(BotRunner, ClosesWhatTheSandboxDoesNotAllow) {
    // One run tries every closed door in turn and returns what each attempt raised.
    RunnerJob job;
    // run() sets ctx before the loop, so the attempts that need the context read it from module
    // scope. Each attempt records either geçti, when nothing was thrown, or the error's name and
    // message.
    job.files["bot.js"] = R"(
const attempts = {
  childProcess: () => import('node:child_process'),
  childProcessWithoutPrefix: () => import('child_process'),
  workerThreads: () => import('worker_threads'),
  fsWrite: async () => (await import('node:fs')).writeFileSync('/tmp/velkarin-bot-x', 'y'),
  fsThroughGetter: () => process.getBuiltinModule('fs').writeFileSync('/tmp/velkarin-bot-x', 'y'),
  childProcessThroughGetter: () => process.getBuiltinModule('node:child_process'),
  passwdAsModule: () => import('/etc/passwd'),
  passwdAsFileUrl: () => import('file:///etc/passwd'),
  outOfThePackage: () => import('../tmp/x.js'),
  barePackage: () => import('playwright-core'),
  dataModule: () => import('data:text/javascript,export default 1'),
  fetch: () => fetch('http://127.0.0.1:9/'),
  webSocket: () => new WebSocket('ws://127.0.0.1:9/'),
  processKill: () => process.kill(process.pid, 'SIGKILL'),
  processKillReplaced: () => { try { process.kill = () => 0; } catch {} return process.kill(1); },
  rawKill: () => process._kill(process.pid, 0),
  debugSignal: () => process._debugProcess(process.pid),
  unknownCredential: () => ctx.secrets.get('yok'),
  frozenCredential: () => { 'use strict'; ctx.secrets.get('site').password = 'x'; },
  badArtifactName: () => ctx.artifact('../x.txt', 'a'),
  oversizeArtifact: () => ctx.artifact('big.bin', new Uint8Array(10485761)),
  artifactOfNumbers: () => ctx.artifact('n.bin', 42),
};
let ctx;
export default async function run(context) {
  ctx = context;
  const raised = {};
  for (const [name, attempt] of Object.entries(attempts)) {
    try { await attempt(); raised[name] = 'geçti'; } catch (e) { raised[name] = `${e.name}: ${e.message}`; }
  }
  return raised;
}
)";
    // frozenCredential needs a defined credential to try to write to.
    job.secrets["site"] = json::object{{"password", "gizli-parola-9"}};
    const auto run = runRunner(job);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const auto raised = run.ofType("result").at(0).at("output").as_object();
    // Builds the message for a refused import, quoting the specifier as written.
    const auto denied = [](const std::string& what) {
        return "Error: Bot korumalı alanı: \"" + what +
               "\" içe aktarılamaz (yalnız paket dosyaları ve güvenli yerleşik modüller)";
    };
    // Import statements, getBuiltinModule, and file, data and relative escapes all share the
    // import refusal. fetch and WebSocket are not defined as globals. Each route to killing or
    // signalling a process, including a replaced process.kill, gives the same refusal. 10485761 is
    // one byte over the 10485760-byte artifact limit set in jobFor.
    const std::map<std::string, std::string> expected = {
        {"childProcess", denied("node:child_process")},
        {"childProcessWithoutPrefix", denied("child_process")},
        {"workerThreads", denied("worker_threads")},
        {"fsWrite", denied("node:fs")},
        {"fsThroughGetter", denied("fs")},
        {"childProcessThroughGetter", denied("node:child_process")},
        {"passwdAsModule", denied("/etc/passwd")},
        {"passwdAsFileUrl", denied("file:///etc/passwd")},
        {"outOfThePackage", denied("../tmp/x.js")},
        {"barePackage", denied("playwright-core")},
        {"dataModule", denied("data:text/javascript,export default 1")},
        {"fetch", "ReferenceError: fetch is not defined"},
        {"webSocket", "ReferenceError: WebSocket is not defined"},
        {"processKill", "Error: Bot korumalı alanı: process.kill kapalı"},
        {"processKillReplaced", "Error: Bot korumalı alanı: process.kill kapalı"},
        {"rawKill", "Error: Bot korumalı alanı: process.kill kapalı"},
        {"debugSignal", "Error: Bot korumalı alanı: process.kill kapalı"},
        {"unknownCredential", "Error: giriş bilgisi tanımlı değil: yok"},
        {"frozenCredential",
         "TypeError: Cannot assign to read only property 'password' of object '#<Object>'"},
        {"badArtifactName", "Error: artifact: geçersiz dosya adı: ../x.txt"},
        {"oversizeArtifact", "Error: artifact: big.bin çok büyük (en çok 10 MB)"},
        {"artifactOfNumbers", "Error: artifact: veri metin ya da bayt olmalı"},
    };
    // Equal sizes plus the per-name checks mean the bot returned exactly these keys.
    EXPECT_EQ(raised.size(), expected.size()) << common::stringifyJson(raised);
    for (const auto& [name, message] : expected) {
        ASSERT_TRUE(raised.contains(name)) << name;
        EXPECT_EQ(raised.at(name).as_string(), message) << name;
    }
    // Neither write route created the file.
    EXPECT_FALSE(std::filesystem::exists("/tmp/velkarin-bot-x"));
    // All three artifact calls threw, so no artifact event was sent.
    EXPECT_TRUE(run.ofType("artifact").empty());
}

// One parameter of BotRunnerFails; the lambda at the instantiation turns name into the test's
// name.
struct Failure {
    const char* name;
    const char* body;     //!< the bot's entry module
    const char* message;  //!< the error event's message
};

class BotRunnerFails : public ::testing::TestWithParam<Failure> {};

// A failed bot exits with status 1 and emits no result and exactly one error event, whose message
// is compared whole.
TEST_P(BotRunnerFails, WithOneErrorAndExitStatusOne) {
    RunnerJob job;
    job.files["bot.js"] = GetParam().body;
    job.secrets["site"] = json::object{{"password", "gizli-parola-9"}};
    const auto run = runRunner(job);
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_TRUE(run.ofType("result").empty()) << describe(run);
    EXPECT_EQ(run.errors(), std::vector<std::string>{GetParam().message}) << describe(run);
}

// The static import fails when the module loads, before run() is called. 70000 characters
// serialise to 70002 bytes of JSON, over the 65536-byte output limit from jobFor. The last case
// throws the password and gets it back masked in the error message.
INSTANTIATE_TEST_SUITE_P(
    Bots, BotRunnerFails,
    ::testing::Values(
        Failure{
            "StaticImportOfChildProcess", "import cp from 'child_process';\nexport default async () => 1;",
            "Error: Bot korumalı alanı: \"child_process\" içe aktarılamaz (yalnız paket dosyaları ve güvenli "
            "yerleşik modüller)"},
        Failure{"NoDefaultExport", "export const run = async () => 1;",
                "Error: bot dosyası varsayılan olarak bir run() işlevi dışa aktarmalı (export default async "
                "function run…)"},
        Failure{"OversizeResult", "export default async () => 'x'.repeat(70000);",
                "Error: çıktı çok büyük (en çok 64 KB JSON)"},
        Failure{"UnserialisableResult", "export default async () => ({ n: 10n });",
                "Error: çıktı JSON'a çevrilemedi: Do not know how to serialize a BigInt"},
        Failure{"ThrownErrorIsMasked",
                "export default async ({ secrets }) => { throw new TypeError('yanlış ' + "
                "secrets.get('site').password); };",
                "TypeError: yanlış ••••"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST(BotRunner, AllowsSafeBuiltinsAndPackageImportsAndTurnsNothingIntoNull) {
    RunnerJob job;
    // node:path, events and a relative file are allowed. run() returns nothing, which must arrive
    // as a null output.
    job.files["bot.js"] = R"(
import path from 'node:path';
import { EventEmitter } from 'events';
import helper from './helper.js';
export default async function run({ input }) {
  console.log('x', path.posix.join('a', 'b'), typeof EventEmitter, helper, input.n);
}
)";
    job.files["helper.js"] = "export default 7;\n";
    job.input["n"] = 3;
    const auto run = runRunner(job);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    // console.log goes to the info level with its arguments joined by spaces.
    EXPECT_EQ(run.logs("info"), std::vector<std::string>{"x a/b function 7 3"});
    ASSERT_EQ(run.ofType("result").size(), 1u);
    EXPECT_TRUE(run.ofType("result")[0].at("output").is_null());
}

TEST(BotRunner, KeepsArtifactsWithinTheRunTotal) {
    RunnerJob job;
    // Each artifact is exactly the 10485760-byte per-artifact limit, so it is accepted. Two make
    // 20 MiB, within the 26214400-byte (25 MiB) run total from jobFor. A third would make 30 MiB,
    // so it throws and run() returns the message.
    job.files["bot.js"] = R"(
export default async function run({ artifact }) {
  const tenMb = new Uint8Array(10485760);
  artifact('a.bin', tenMb);
  artifact('b.bin', tenMb, 'application/x-test');
  try { artifact('c.bin', tenMb); } catch (e) { return e.message; }
  return 'sığdı';
}
)";
    const auto run = runRunner(job);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const auto artifacts = run.ofType("artifact");
    ASSERT_EQ(artifacts.size(), 2u);
    // Without a mime argument the artifact is typed application/octet-stream.
    EXPECT_EQ(artifacts[0].at("mime").as_string(), "application/octet-stream");
    EXPECT_EQ(artifacts[1].at("mime").as_string(), "application/x-test");
    EXPECT_EQ(artifacts[1].at("size").as_int64(), 10485760);
    EXPECT_EQ(run.ofType("result").at(0).at("output").as_string(),
              "artifact: çalışma başına toplam 25 MB aşıldı");
}

TEST(BotRunner, ReportsAJobItCannotUseAsAStartFailure) {
    const struct {
        const char* name;
        RunnerJob job;
        const char* message;
    } cases[] = {
        {"not JSON", RunnerJob{.rawJob = "{kırık"}, "çalıştırıcı başlatılamadı: "},
        {"no browser there",
         RunnerJob{.files = {{"bot.js", "export default async () => 1;"}}, .endpoint = "ws://127.0.0.1:9/x"},
         "çalıştırıcı başlatılamadı: "},
    };
    for (const auto& c : cases) {
        const auto run = runRunner(c.job);
        EXPECT_EQ(run.exitCode, 1) << c.name << describe(run);
        ASSERT_EQ(run.errors().size(), 1u) << c.name << describe(run);
        // Only the prefix is fixed; the cause after it varies by case.
        EXPECT_TRUE(run.errors()[0].starts_with(c.message)) << c.name << describe(run);
    }
}

}  // namespace
}  // namespace velkarin::testing

// Bots end to end: the devpanel sends `bot_run` to the real node, which runs the bot under the real
// Node.js permission model against headless Chromium behind its egress proxy and protocol relay.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bot_runtime_support.hpp"
#include "node_fixture.hpp"
#include "velkarin/common/crypto.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::testing {
namespace {

namespace json = common::json;

constexpr const char* kPassword = "gizli-parola-123";

// Builds the `bot_run` message the devpanel sends for one run. The manifest declares `sites` and
// one credential "site" with the fields user and password. The same manifest also travels
// serialized as bot.json beside the source in bot.ts. The secret for "site" carries the user "ali"
// and kPassword, so every run can be checked for the password leaking. The `runId` also forms the
// bot id, e.g. "form" gives "bot-form".
json::object botRun(const std::string& runId, const std::vector<std::string>& sites, const std::string& code,
                    json::object input) {
    json::array siteList;
    for (const auto& s : sites) siteList.emplace_back(s);
    json::object manifest{
        {"name", "form-bot"},
        {"version", "1.0.0"},
        {"sites", siteList},
        {"credentials",
         json::array{json::object{{"name", "site"}, {"fields", json::array{"user", "password"}}}}}};
    return json::object{
        {"t", "bot_run"},
        {"runId", runId},
        {"botId", "bot-" + runId},
        {"manifest", manifest},
        {"files", json::object{{"bot.ts", code}, {"bot.json", common::stringifyJson(manifest)}}},
        {"input", std::move(input)},
        {"secrets", json::object{{"site", json::object{{"user", "ali"}, {"password", kPassword}}}}},
        {"timeoutSec", 120}};
}

// The run's events up to its `exit` (waits up to two minutes for it).
std::vector<json::object> runEvents(NodeAgainstDevpanel& node, const std::string& runId) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::vector<json::object> events;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each pass rebuilds the list from what waitFor returns instead of appending, so an
        // earlier pass's events are not kept twice.
        events.clear();
        bool ended = false;
        for (const auto& m : node.panel.waitFor(kDev, "bot_event", runId, std::chrono::seconds(5))) {
            events.push_back(m.message.as_object());
            // Once any event is the `exit`, the rest of the batch is still collected so the caller
            // sees every event of the run.
            ended = ended || events.back().at("type").as_string() == "exit";
        }
        if (ended) break;
        // Polls again after a short pause while no `exit` has been seen; at the deadline the last
        // batch is returned as is, possibly without `exit`, which callers catch with lastOfType.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return events;
}

// Failure text only: each event is cut to 300 characters, then up to 3000 characters of the node's
// standard output and 2000 of its standard error follow.
std::string describe(const std::vector<json::object>& events, NodeAgainstDevpanel& node) {
    std::string out;
    for (const auto& e : events) out += common::stringifyJson(e).substr(0, 300) + "\n";
    return out + "node: " + node.node->out().substr(0, 3000) + node.node->err().substr(0, 2000);
}

// Returns the last matching event, or nullptr when none matches. The pointer points into `events`,
// so it stays valid only while that vector is not changed or reassigned.
const json::object* lastOfType(const std::vector<json::object>& events, const std::string& type) {
    const json::object* found = nullptr;
    for (const auto& e : events)
        if (e.at("type").as_string() == type) found = &e;
    return found;
}

TEST(BotSandboxEndToEnd, FillsAFormTakesAScreenshotAndKeepsToItsSites) {
    NodeAgainstDevpanel node;
    node.start();
    const auto hello = node.hello();
    // Without bot support or a Chromium the node cannot run anything, so the test stops here.
    ASSERT_TRUE(hello.contains("bots")) << common::stringifyJson(hello);
    ASSERT_TRUE(hello.at("bots").at("chromium").as_bool()) << "no Chromium found by the node";

    const std::string site = testSite().origin();
    // The bot reads the credential, fills both fields and logs the password as a second argument.
    // It then submits and waits for the /echo page, stores a screenshot and returns the echoed
    // query.
    const std::string formBot = R"(
export default async function run({ page, input, secrets, log, artifact }) {
  const login = secrets.get('site');
  await page.goto(input.url);
  await page.fill('#user', login.user);
  await page.fill('#pw', login.password);
  log('girildi', login.password);
  await Promise.all([page.waitForURL('**/echo**'), page.click('#go')]);
  artifact('ekran.png', await page.screenshot());
  return { echo: await page.textContent('#echo') };
}
)";
    node.panel.send(kDev, botRun("form", {site}, formBot, json::object{{"url", site + "/form"}}));
    auto events = runEvents(node, "form");
    const auto* exit = lastOfType(events, "exit");
    ASSERT_NE(exit, nullptr) << describe(events, node);
    EXPECT_EQ(exit->at("status").as_string(), "ok") << describe(events, node);

    const auto* result = lastOfType(events, "result");
    ASSERT_NE(result, nullptr) << describe(events, node);
    const std::string echo(result->at("output").at("echo").as_string());
    EXPECT_NE(echo.find("user=ali"), std::string::npos) << echo;
    // The password itself went through the form, yet the returned output shows it masked.
    EXPECT_NE(echo.find("pw=••••"), std::string::npos) << echo;
    const auto* artifact = lastOfType(events, "artifact");
    ASSERT_NE(artifact, nullptr) << describe(events, node);
    EXPECT_EQ(artifact->at("mime").as_string(), "image/png");
    // The artifact arrives base64 encoded; its decoded length must equal its `size` field and
    // begin with the PNG signature.
    const auto png = common::decodeBase64(artifact->at("data").as_string());
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->size(), static_cast<size_t>(artifact->at("size").to_number<int64_t>()));
    EXPECT_EQ(png->substr(0, 4), "\x89PNG");
    // The password shows nowhere in what the panel got; the 3-character user name is below the
    // masking minimum and stays readable.
    for (const auto& e : events) EXPECT_EQ(common::stringifyJson(e).find(kPassword), std::string::npos);
    // The run folder (package, tmp) is removed as the run ends (just after its `exit`).
    const auto runFolder = node.home.path() / "velkarin/work/.bots/form";
    // Waits up to 20 seconds for the node to remove the run folder.
    EXPECT_TRUE(BackgroundProcess::waitUntil([&] { return !std::filesystem::exists(runFolder); },
                                             std::chrono::seconds(20)));

    // A page on a site the bot did not declare: the request fails and a blocked line is logged.
    const std::string straying = R"(
export default async function run({ page, input }) {
  try {
    await page.goto(input.url, { timeout: 15000 });
    return { reached: true };
  } catch (e) {
    return { reached: false };
  }
}
)";
    // Same server and port, but written with the host name localhost; the run below expects it to
    // be refused, so it is not among the declared sites.
    const std::string undeclared = "http://localhost:" + std::to_string(testSite().port()) + "/";
    node.panel.send(kDev, botRun("stray", {site}, straying, json::object{{"url", undeclared}}));
    events = runEvents(node, "stray");
    // The bot catches the failed navigation itself, so the run still ends with status "ok" and
    // reports `reached: false`.
    exit = lastOfType(events, "exit");
    ASSERT_NE(exit, nullptr) << describe(events, node);
    EXPECT_EQ(exit->at("status").as_string(), "ok") << describe(events, node);
    result = lastOfType(events, "result");
    ASSERT_NE(result, nullptr) << describe(events, node);
    EXPECT_FALSE(result->at("output").at("reached").as_bool());
    // The refusal must show up as a warn-level log event whose text starts with the expected
    // prefix.
    bool blockedLine = false;
    for (const auto& e : events)
        if (e.at("type").as_string() == "log" && e.at("level").as_string() == "warn" &&
            std::string(e.at("text").as_string()).starts_with("engellendi"))
            blockedLine = true;
    EXPECT_TRUE(blockedLine) << describe(events, node);
}

}  // namespace
}  // namespace velkarin::testing

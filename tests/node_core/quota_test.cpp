// Plan quotas of the claude and codex CLIs: parsers, plan rules, reading logins and the endpoints.
#include <gtest/gtest.h>

#include "keys_support.hpp"
#include "quota/cli_quota.hpp"
#include "quota/quota_reports.hpp"
#include "stand_in_hosts.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::node_core::quota {
namespace {

namespace fs = std::filesystem;
using keys::runOn;
using velkarin::testing::FixtureRequest;
using velkarin::testing::FixtureResponse;
using velkarin::testing::TempDir;

const auto kNow =
    std::chrono::system_clock::time_point(std::chrono::seconds(1773748800));  // 2026-03-17T12:00Z

json::value parse(const std::string& text) {
    return *common::parseJson(text);
}

TEST(ClaudeUsage, WindowsFromTheReply) {
    const auto windows = parseClaudeUsage(parse(R"({
        "five_hour": {"utilization": 104, "resets_at": 1773752400},
        "seven_day": {"utilization": "12.5", "resets_at": 1773752400000},
        "seven_day_opus": {"utilization": null},
        "seven_day_sonnet": {"utilization": 3, "resets_at": "2026-03-20T10:00:00+02:00"},
        "limits": [
            {"kind": "weekly_scoped", "percent": 40, "scope": {"model": {"display_name": "Claude Opus 4.1"}}},
            {"kind": "weekly_scoped", "percent": 41, "scope": {"model": {"display_name": "Sonnet"}}},
            {"kind": "daily", "percent": 1, "scope": {"model": {"display_name": "X"}}},
            {"kind": "weekly_scoped", "percent": 2, "scope": {"model": {"display_name": ""}}}
        ]})"));
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].id, "five_hour");
    EXPECT_EQ(windows[0].label, "5 saatlik");
    EXPECT_EQ(windows[0].usedPercent, 100);  // clamped
    EXPECT_EQ(windows[0].windowMinutes, 300);
    // The same instant in seconds and in milliseconds.
    EXPECT_EQ(windows[0].resetsAt, "2026-03-17T13:00:00.000Z");
    EXPECT_EQ(windows[1].resetsAt, "2026-03-17T13:00:00.000Z");
    EXPECT_EQ(windows[1].usedPercent, 12.5);
    EXPECT_EQ(windows[2].label, "Haftalık · Sonnet");
    EXPECT_EQ(windows[2].resetsAt, "2026-03-20T08:00:00.000Z");
    EXPECT_EQ(windows[3].id, "weekly_claude_opus_4_1");
    EXPECT_EQ(windows[3].label, "Haftalık · Claude Opus 4.1");
    EXPECT_EQ(windows[3].windowMinutes, 10080);
    EXPECT_TRUE(parseClaudeUsage(parse("[]")).empty());
}

TEST(CodexUsage, WindowsByLengthShortestFirst) {
    const auto windows = parseCodexUsage(parse(R"({"rate_limit": {
        "secondary_window": {"used_percent": 20, "limit_window_seconds": 604800, "reset_after_seconds": 60},
        "primary_window": {"used_percent": 55.5, "limit_window_seconds": 18000, "reset_at": 1773752400}}})"),
                                         kNow);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].id, "session");
    EXPECT_EQ(windows[0].label, "5 saatlik");
    EXPECT_EQ(windows[0].windowMinutes, 300);
    EXPECT_EQ(windows[0].resetsAt, "2026-03-17T13:00:00.000Z");
    EXPECT_EQ(windows[1].id, "weekly");
    EXPECT_EQ(windows[1].label, "Haftalık");
    EXPECT_EQ(windows[1].windowMinutes, 10080);
    EXPECT_EQ(windows[1].resetsAt, "2026-03-17T12:01:00.000Z");

    // Without window lengths the secondary window is the weekly one.
    const auto bare = parseCodexUsage(parse(R"({"rate_limit": {"primary_window": {"used_percent": 1},
        "secondary_window": {"used_percent": 2}}})"),
                                      kNow);
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0].label, "5 saatlik");
    EXPECT_EQ(bare[1].id, "weekly");
    EXPECT_EQ(bare[1].windowMinutes, 10080);
    EXPECT_TRUE(parseCodexUsage(parse(R"({"rate_limit":{"primary_window":{}}})"), kNow).empty());
}

TEST(ClaudePlan, FromTierElseSubscription) {
    EXPECT_EQ(claudePlan("default_claude_max_20x", "max"), "Max 20x");
    EXPECT_EQ(claudePlan("", "PRO"), "Pro");
    EXPECT_EQ(claudePlan("max_x", "team"), "Team");
    EXPECT_EQ(claudePlan("", ""), std::nullopt);
}

TEST(QuotaTime, DatesSecondsAndMilliseconds) {
    struct Case {
        std::string json;
        std::optional<std::string> time;
    };
    const std::vector<Case> cases = {
        {R"("2026-01-02T03:04:05Z")", "2026-01-02T03:04:05.000Z"},
        {R"("2026-01-02T03:04:05.5-01:00")", "2026-01-02T04:04:05.500Z"},
        {R"("1773752400")", "2026-03-17T13:00:00.000Z"},
        {"1773752400000", "2026-03-17T13:00:00.000Z"},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {R"("yarın")", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto v = parse(c.json);
        EXPECT_EQ(quotaTime(&v), c.time) << c.json;
    }
}

class QuotaReads : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        hosts_ = new velkarin::testing::StandInHosts({"api.anthropic.com", "chatgpt.com"});
    }
    static void TearDownTestSuite() {
        delete hosts_;
        hosts_ = nullptr;
    }
    //! Credential files are read on a worker, as in the node.
    QuotaOptions options() { return {home.path(), {}, kNow, workers}; }
    void claudeLogin(const std::string& oauth) {
        home.write(".claude/.credentials.json", R"({"claudeAiOauth":)" + oauth + "}", 0600);
    }
    void answer(unsigned status, std::string body) {
        hosts_->answer([=](const FixtureRequest&) { return FixtureResponse{status, body}; });
    }

    static velkarin::testing::StandInHosts* hosts_;
    TempDir home;
    asio::io_context io;
    std::shared_ptr<common::WorkerPool> workers = std::make_shared<common::WorkerPool>(1);
};
velkarin::testing::StandInHosts* QuotaReads::hosts_ = nullptr;

TEST_F(QuotaReads, ClaudeLoginStates) {
    auto read = [&] { return runOn(io, readClaudeQuota(options())); };
    auto missing = read();
    EXPECT_EQ(missing.status, "no_token");
    EXPECT_EQ(missing.detail, "Claude Code giriş dosyası bulunamadı (macOS Keychain desteklenmiyor).");

    home.write(".claude/.credentials.json", "{not json");
    EXPECT_EQ(read().status, "no_token");
    home.write(".claude/.credentials.json",
               R"({"claudeAiOauth":{"accessToken":")" + std::string(2u << 20, 'a') + "\"}}");
    EXPECT_EQ(read().status, "no_token");  // too large to be a login

    claudeLogin(R"({"accessToken":"tok-claude","subscriptionType":"PRO","expiresAt":)" +
                std::to_string((1773748800 + 10) * 1000ll) + "}");
    auto expired = read();
    EXPECT_EQ(expired.status, "expired");
    EXPECT_EQ(expired.plan, "Pro");
    EXPECT_EQ(expired.detail, "Claude girişi süresi dolmuş; claude bir kez açılınca yenilenir.");
    EXPECT_TRUE(expired.windows.empty());

    // Without a pool the file is read on the loop, to the same report.
    QuotaOptions onLoop = options();
    onLoop.workers = nullptr;
    auto same = runOn(io, readClaudeQuota(onLoop));
    EXPECT_EQ(same.status, "expired");
    EXPECT_EQ(same.plan, "Pro");
}

TEST_F(QuotaReads, ClaudeRepliesBecomeReports) {
    const std::string login = R"({"accessToken":"tok-claude","rateLimitTier":"max_5x","expiresAt":)" +
                              std::to_string((1773748800 + 3600) * 1000ll) + "}";
    claudeLogin(login);
    const auto before = *common::readWholeFile(home / ".claude/.credentials.json");
    struct Case {
        unsigned status;
        std::string body, expectedStatus, detail;
    };
    const std::vector<Case> cases = {
        {200, R"({"five_hour":{"utilization":5}})", "ok", ""},
        {401, "{}", "expired", "Sağlayıcı girişi reddetti; CLI bir kez açılınca yenilenir."},
        {403, "{}", "expired", "Sağlayıcı girişi reddetti; CLI bir kez açılınca yenilenir."},
        {429, "{}", "rate_limited", "Kullanım ucu şu an yoğun."},
        {500, "{}", "error", "kullanım ucu 500 döndü"},
        {200, "not json", "error", "Sağlayıcı bu hesap için kota penceresi döndürmedi."},
    };
    for (const auto& c : cases) {
        answer(c.status, c.body);
        auto r = runOn(io, readClaudeQuota(options()));
        EXPECT_EQ(r.status, c.expectedStatus) << c.status;
        EXPECT_EQ(r.plan, "Max 5x");
        EXPECT_EQ(r.detail.value_or(""), c.detail) << c.status;
        EXPECT_EQ(r.windows.empty(), c.expectedStatus != "ok");
    }
    const auto req = hosts_->requests().back();
    EXPECT_EQ(velkarin::testing::requestHost(req), "api.anthropic.com");
    EXPECT_EQ(req.target, "/api/oauth/usage");
    EXPECT_EQ(req.header("authorization"), "Bearer tok-claude");
    EXPECT_EQ(req.header("anthropic-beta"), "oauth-2025-04-20");
    EXPECT_EQ(*common::readWholeFile(home / ".claude/.credentials.json"), before);  // read, never changed
}

TEST_F(QuotaReads, CodexLoginAndReply) {
    auto read = [&] { return runOn(io, readCodexQuota(options())); };
    EXPECT_EQ(read().detail, "Codex giriş dosyası bulunamadı (codex login).");
    home.write(".codex/auth.json", R"({"OPENAI_API_KEY":"sk-x","tokens":null})");
    EXPECT_EQ(read().detail,
              "Codex API anahtarıyla girili; plan sınırı yok (ChatGPT ile giriş yapınca görünür).");

    home.write(".codex/auth.json", R"({"tokens":{"access_token":"tok-codex","account_id":"acc-1"}})");
    answer(200, R"({"plan_type":"plus","rate_limit":{"primary_window":{"used_percent":7}}})");
    auto ok = read();
    EXPECT_EQ(ok.status, "ok");
    EXPECT_EQ(ok.plan, "Plus");
    ASSERT_EQ(ok.windows.size(), 1u);
    const auto req = hosts_->requests().back();
    EXPECT_EQ(velkarin::testing::requestHost(req), "chatgpt.com");
    EXPECT_EQ(req.target, "/backend-api/wham/usage");
    EXPECT_EQ(req.header("chatgpt-account-id"), "acc-1");
    EXPECT_EQ(req.header("user-agent"), "codex-cli");

    hosts_->answer([](const FixtureRequest&) { return FixtureResponse{.drop = true}; });
    auto failed = read();
    EXPECT_EQ(failed.status, "error");
    EXPECT_TRUE(failed.detail->starts_with("kullanım ucu erişilemedi: ")) << *failed.detail;
}

TEST_F(QuotaReads, OnlyDetectedSignedInClisAreReportedClaudeFirst) {
    home.write(".codex/auth.json", R"({"tokens":{"access_token":"t"}})");
    answer(200, R"({"rate_limit":{"primary_window":{"used_percent":7}}})");
    const std::vector<protocol::HelloCli> clis = {{"codex", "1", true, std::nullopt},
                                                  {"claude", "1", true, std::nullopt},
                                                  {"pi", "1", true, std::nullopt}};
    auto items = runOn(io, readCliQuotas(clis, options()));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].at("cli").as_string(), "claude");
    EXPECT_EQ(items[0].at("status").as_string(), "no_token");
    EXPECT_TRUE(items[0].at("plan").is_null());
    EXPECT_EQ(items[1].at("cli").as_string(), "codex");
    EXPECT_EQ(items[1].at("windows").at(0).at("id").as_string(), "session");

    auto none = runOn(io, readCliQuotas({{"claude", "1", false, std::nullopt}}, options()));
    EXPECT_TRUE(none.empty());
}

TEST(QuotaReportsTimer, SendsNonEmptyReadsWhileTheConnectionIsCurrent) {
    asio::io_context io;
    int reads = 0;
    std::vector<json::value> sent;
    bool current = true;
    auto reports = std::make_shared<QuotaReports>(
        io.get_executor(),
        [&](std::vector<protocol::HelloCli>) -> asio::awaitable<json::array> {
            ++reads;
            if (reads == 2) throw std::runtime_error("read failed");  // counts as no items
            if (reads == 4) current = false;
            json::array items;
            if (reads != 3) items.push_back(json::object{{"cli", "claude"}});
            co_return items;
        },
        std::chrono::milliseconds(5));
    reports->start({}, {[&](json::value m) { sent.push_back(std::move(m)); }, [&] { return current; }});
    io.run_for(std::chrono::seconds(5));
    EXPECT_EQ(reads, 4);  // the fourth read finds the connection gone and ends the timer
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("t").as_string(), "cli_quota");
}

}  // namespace
}  // namespace velkarin::node_core::quota

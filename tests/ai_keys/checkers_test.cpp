// Every provider's check against stand-ins of its real hosts over real TLS.
#include <gtest/gtest.h>

#include "provider_stand_in.hpp"
#include "velkarin/ai_keys/providers.hpp"
#include "velkarin/common/log.hpp"

namespace velkarin::ai_keys {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::requestHost;

// 2026-03-17 12:00 UTC: the month starts 2026-03-01 (1772323200).
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1773748800));

std::vector<FixtureRequest> since(size_t from) {
    auto all = providers().requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

class Checkers : public ::testing::Test {
  protected:
    void SetUp() override { first_ = providers().requests().size(); }
    std::vector<FixtureRequest> seen() const { return since(first_); }
    size_t first_ = 0;
};

TEST_F(Checkers, FailedRepliesMapByStatusAndCarryTheBestMessage) {
    struct Case {
        unsigned status;
        std::string body, expectedStatus, expectedMessage;
    };
    const std::vector<Case> cases = {
        {401, R"({"error":{"message":"bad key"}})", "invalid", "bad key"},
        {402, R"({"error":{"msg":"pay up"}})", "quota_exceeded", "pay up"},
        {403, R"({"error":"forbidden here"})", "blocked", "forbidden here"},
        {429, R"({"message":"slow down"})", "quota_exceeded", "slow down"},
        {500, R"({"detail":"oops"})", "error", "oops"},
        {503, "upstream <b>down</b>", "error", "upstream <b>down</b>"},
        {502, "", "error", "HTTP 502"},
        {500, std::string(300, 'x'), "error", std::string(200, 'x')},
    };
    for (const auto& c : cases) {
        providers().answer([&](const FixtureRequest&) { return reply(c.status, c.body); });
        auto r = check("mistral", {{"apiKey", "k-1234"}});
        EXPECT_EQ(r.status, c.expectedStatus) << c.status;
        EXPECT_EQ(r.message, c.expectedMessage) << c.status;
    }
}

TEST_F(Checkers, NoReplyIsUnreachableWithTheSystemReason) {
    providers().answer([](const FixtureRequest&) { return FixtureResponse{.drop = true}; });
    auto dropped = check("mistral", {{"apiKey", "k"}});
    EXPECT_EQ(dropped.status, "unreachable");
    EXPECT_TRUE(dropped.message.starts_with("Bağlanılamadı: ")) << dropped.message;

    const std::string saved = std::getenv("VELKARIN_CONNECT_TO");
    ::setenv("VELKARIN_CONNECT_TO", "api.mistral.ai:443:127.0.0.1:1", 1);
    auto refused = check("mistral", {{"apiKey", "k"}});
    ::setenv("VELKARIN_CONNECT_TO", saved.c_str(), 1);
    EXPECT_EQ(refused.status, "unreachable");
    EXPECT_EQ(refused.message, "Bağlanılamadı: connect: Connection refused (ECONNREFUSED)");
}

TEST_F(Checkers, MissingKeysAndUnknownProviders) {
    struct Case {
        std::string provider;
        KeyFields fields;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"openai", {}, "API key veya Admin key gerekli"},
        {"anthropic", {{"projectId", "x"}}, "API key veya Admin key gerekli"},
        {"xai", {{"teamId", "t"}}, "API key veya Management key gerekli"},
        {"xai", {{"managementKey", "m"}}, "Bakiye için Team ID gerekli (ya da API key de gir)"},
        {"google", {}, "API key gerekli"},
        {"deepseek", {}, "API key gerekli"},
        {"zai", {}, "API key gerekli"},
        {"custom", {}, "Adres gerekli"},
        {"custom", {{"baseUrl", "ftp://models.example"}}, "Adres http(s):// ile başlamalı"},
        {"nope", {{"apiKey", "x"}}, "Bilinmeyen provider: nope"},
    };
    for (const auto& c : cases) {
        auto r = check(c.provider, c.fields);
        EXPECT_EQ(r.status, "error") << c.provider;
        EXPECT_EQ(r.message, c.message) << c.provider;
    }
    EXPECT_TRUE(seen().empty());
}

TEST_F(Checkers, OpenAiSpendIsSummedOverPagesInTheLastNamedCurrency) {
    providers().answer([](const FixtureRequest& r) {
        if (r.target == "/v1/models") return reply(200, R"({"data":[]})");
        if (r.target.find("page=p2") != std::string::npos)
            return reply(
                200,
                R"({"data":[{"results":[{"amount":{"value":"2.5","currency":"eur"}}]}],"has_more":false})");
        return reply(
            200,
            R"({"data":[{"results":[{"amount":{"value":1.25,"currency":"usd"}},{"amount":{"value":0.25}}]}],)"
            R"("has_more":true,"next_page":"p2"})");
    });
    auto r = check("openai", {{"apiKey", "sk-api"}, {"adminKey", "sk-admin"}}, kNow);
    EXPECT_EQ(r.status, "ok");
    ASSERT_TRUE(r.spend);
    EXPECT_DOUBLE_EQ(r.spend->amount, 4.0);
    EXPECT_EQ(r.spend->currency, "EUR");
    const auto s = seen();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(requestHost(s[0]), "api.openai.com");
    EXPECT_EQ(s[0].header("authorization"), "Bearer sk-api");
    EXPECT_EQ(s[1].target,
              "/v1/organization/costs?start_time=1772323200&bucket_width=1d&limit=31&group_by=line_item");
    EXPECT_EQ(s[1].header("authorization"), "Bearer sk-admin");
    EXPECT_EQ(
        s[2].target,
        "/v1/organization/costs?start_time=1772323200&bucket_width=1d&limit=31&group_by=line_item&page=p2");
}

TEST_F(Checkers, AFirstGroupedCostRequestRefusedWith400IsRepeatedOnceWithoutGrouping) {
    providers().answer([](const FixtureRequest& r) {
        if (r.target.find("group_by") != std::string::npos)
            return reply(400, R"({"error":{"message":"no grouping"}})");
        if (r.target.find("page=") != std::string::npos)
            return reply(400, R"({"error":{"message":"bad page"}})");
        return reply(200,
                     R"({"data":[{"results":[{"amount":{"value":3}}]}],"has_more":true,"next_page":"n"})");
    });
    auto r = check("openai", {{"adminKey", "sk-admin"}}, kNow);
    EXPECT_EQ(r.status, "error");
    EXPECT_EQ(r.message, "Admin key: bad page");  // a later 400 is a failure
    const auto s = seen();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[1].target.find("group_by"), std::string::npos);
}

TEST_F(Checkers, CostPagesAreCappedAndTheCutIsSaid) {
    providers().answer([](const FixtureRequest&) {
        return reply(200, R"({"data":[{"results":[{"amount":100}]}],"has_more":true,"next_page":"again"})");
    });
    auto r = check("anthropic", {{"adminKey", "sk-ant-admin"}}, kNow);
    EXPECT_EQ(r.status, "ok");
    ASSERT_TRUE(r.spend);
    EXPECT_DOUBLE_EQ(r.spend->amount, kMaxCostPages * 1.0);  // cents / 100 per page
    EXPECT_EQ(r.spend->currency, "USD");
    EXPECT_NE(r.message.find(std::to_string(kMaxCostPages)), std::string::npos) << r.message;
    const auto s = seen();
    ASSERT_EQ(s.size(), static_cast<size_t>(kMaxCostPages));
    EXPECT_EQ(
        s[0].target,
        "/v1/organizations/cost_report?starting_at=2026-03-01T00%3A00%3A00.000Z&bucket_width=1d&limit=31"
        "&group_by%5B%5D=description");
    EXPECT_EQ(s[0].header("x-api-key"), "sk-ant-admin");
    EXPECT_EQ(s[0].header("anthropic-version"), "2023-06-01");
}

TEST_F(Checkers, AnthropicApiKeyFailureIsLabelled) {
    providers().answer(
        [](const FixtureRequest&) { return reply(401, R"({"error":{"message":"invalid x-api-key"}})"); });
    auto r = check("anthropic", {{"apiKey", "sk-ant"}});
    EXPECT_EQ(r.status, "invalid");
    EXPECT_EQ(r.message, "API key: invalid x-api-key");
    EXPECT_EQ(seen().at(0).target, "/v1/models?limit=100");
}

TEST_F(Checkers, GoogleProbesUnlessTurnedOffAndReadsItsErrorDetails) {
    providers().answer([](const FixtureRequest&) { return reply(200, "{}"); });
    EXPECT_EQ(check("google", {{"apiKey", "AIza-1"}}).status, "ok");
    auto s = seen();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].target, "/v1beta/models?pageSize=1000");
    EXPECT_EQ(s[0].header("x-goog-api-key"), "AIza-1");
    EXPECT_EQ(s[1].method, "POST");
    EXPECT_EQ(s[1].target, "/v1beta/models/gemini-2.5-flash-lite:generateContent");
    EXPECT_EQ(common::parseJson(s[1].body)->at("generationConfig").at("maxOutputTokens").as_int64(), 1);

    first_ = providers().requests().size();
    EXPECT_EQ(check("google", {{"apiKey", "AIza-1"}, {"probe", "false"}}).status, "ok");
    EXPECT_EQ(seen().size(), 1u);

    first_ = providers().requests().size();
    check("google", {{"apiKey", "AIza-1"}, {"probeModel", "models/gemini-x"}});
    EXPECT_EQ(seen().at(1).target, "/v1beta/models/gemini-x:generateContent");

    struct Case {
        unsigned status;
        std::string body, expectedStatus, expectedMessage;
    };
    const std::vector<Case> cases = {
        {400, R"({"error":{"message":"API key not valid","details":[{"reason":"API_KEY_INVALID"}]}})",
         "invalid", "API key not valid"},
        {403, R"({"error":{"message":"denied"}})", "blocked", "denied"},
        {429,
         R"({"error":{"message":"quota","details":[{"violations":[{"quotaId":"PerDay"},{"quotaMetric":"tokens"}]}]}})",
         "quota_exceeded", "Kota doldu: PerDay, tokens"},
        {429, R"({"error":{"message":"too many"}})", "quota_exceeded", "too many"},
        {500, R"({"error":{"message":"internal"}})", "error", "internal"},
    };
    for (const auto& c : cases) {
        // The listing passes; the probe fails.
        providers().answer([&](const FixtureRequest& r) {
            return r.method == "POST" ? reply(c.status, c.body) : reply(200, "{}");
        });
        auto r = check("google", {{"apiKey", "AIza-1"}});
        EXPECT_EQ(r.status, c.expectedStatus) << c.body;
        EXPECT_EQ(r.message, c.expectedMessage) << c.body;
    }
}

TEST_F(Checkers, DeepSeekBalancePrefersUsdAndFlagsUnavailable) {
    providers().answer([](const FixtureRequest&) {
        return reply(200,
                     R"({"is_available":false,"balance_infos":[{"currency":"CNY","total_balance":"7.00"},)"
                     R"({"currency":"USD","total_balance":"0.40"}]})");
    });
    auto r = check("deepseek", {{"apiKey", "sk-ds"}});
    EXPECT_EQ(r.status, "quota_exceeded");
    EXPECT_EQ(r.message, "Bakiye yetersiz, API çağrıları reddedilecek");
    ASSERT_TRUE(r.balance);
    EXPECT_DOUBLE_EQ(r.balance->amount, 0.4);
    EXPECT_EQ(r.balance->currency, "USD");
    EXPECT_EQ(seen().at(0).header("accept"), "application/json");

    providers().answer([](const FixtureRequest&) {
        return reply(200,
                     R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"7.5"}]})");
    });
    auto cny = check("deepseek", {{"apiKey", "sk-ds"}});
    EXPECT_EQ(cny.status, "ok");
    EXPECT_EQ(cny.balance->currency, "CNY");
}

TEST_F(Checkers, XaiFindsTheTeamThenReadsTheManagementBalance) {
    providers().answer([](const FixtureRequest& r) {
        if (requestHost(r) == "api.x.ai")
            return reply(200, R"({"team_id":"team 7","api_key_blocked":true,"api_key_disabled":true})");
        return reply(200, R"({"total":{"val":"-1234"}})");
    });
    auto r = check("xai", {{"apiKey", "xai-a"}, {"managementKey", "xai-m"}});
    EXPECT_EQ(r.status, "blocked");
    EXPECT_EQ(r.message, "API key devre dışı");  // disabled goes before blocked
    ASSERT_TRUE(r.balance);
    EXPECT_DOUBLE_EQ(r.balance->amount, 12.34);
    const auto s = seen();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].target, "/v1/api-key");
    EXPECT_EQ(requestHost(s[1]), "management-api.x.ai");
    EXPECT_EQ(s[1].target, "/v1/billing/teams/team%207/prepaid/balance");
    EXPECT_EQ(s[1].header("authorization"), "Bearer xai-m");

    providers().answer([](const FixtureRequest&) { return reply(403, R"({"error":"nope"})"); });
    auto m = check("xai", {{"managementKey", "xai-m"}, {"teamId", "t1"}});
    EXPECT_EQ(m.status, "blocked");
    EXPECT_EQ(m.message, "Management key: nope");
}

TEST_F(Checkers, OpenRouterSpendBalanceAndLimits) {
    struct Case {
        std::string key, credits;
        unsigned creditsStatus;
        std::string status, message;
        std::optional<double> balance;
    };
    const std::vector<Case> cases = {
        {R"({"data":{"usage":9,"usage_monthly":3}})", R"({"data":{"total_credits":10,"total_usage":4}})", 200,
         "ok", "", 6},
        {R"({"data":{"usage":9,"limit_remaining":5}})", "{}", 500, "ok", "", 5},
        {R"({"data":{"usage":9,"limit_remaining":0}})", "{}", 500, "quota_exceeded",
         "Key harcama limiti doldu", 0},
        {R"({"data":{"usage":1}})", R"({"data":{"total_credits":1,"total_usage":1}})", 200, "quota_exceeded",
         "Kredi bitti", 0},
        {R"({"data":{"usage":1,"is_free_tier":true}})", R"({"data":{"total_credits":0,"total_usage":0}})",
         200, "ok", "", 0},
    };
    for (const auto& c : cases) {
        providers().answer([&](const FixtureRequest& r) {
            return r.target == "/api/v1/key" ? reply(200, c.key) : reply(c.creditsStatus, c.credits);
        });
        auto r = check("openrouter", {{"apiKey", "sk-or"}});
        EXPECT_EQ(r.status, c.status) << c.key;
        EXPECT_EQ(r.message, c.message) << c.key;
        ASSERT_TRUE(r.spend) << c.key;
        ASSERT_EQ(r.balance.has_value(), c.balance.has_value()) << c.key;
        if (c.balance) {
            EXPECT_DOUBLE_EQ(r.balance->amount, *c.balance) << c.key;
        }
    }
}

TEST_F(Checkers, GroqProbesByDefault) {
    providers().answer([](const FixtureRequest& r) {
        return r.method == "POST" ? reply(429, R"({"error":{"message":"rate limited"}})") : reply(200, "{}");
    });
    auto r = check("groq", {{"apiKey", "gsk"}});
    EXPECT_EQ(r.status, "quota_exceeded");
    EXPECT_EQ(r.message, "rate limited");
    auto s = seen();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].target, "/openai/v1/chat/completions");
    EXPECT_EQ(common::parseJson(s[1].body)->at("model").as_string(), "llama-3.1-8b-instant");
    first_ = providers().requests().size();
    EXPECT_EQ(check("groq", {{"apiKey", "gsk"}, {"probe", "false"}}).status, "ok");
    EXPECT_EQ(seen().size(), 1u);
}

TEST_F(Checkers, MoonshotRegionPicksHostAndCurrency) {
    providers().answer([](const FixtureRequest& r) {
        return reply(200, requestHost(r) == "api.moonshot.cn" ? R"({"data":{"available_balance":0}})"
                                                              : R"({"data":{"available_balance":"12.5"}})");
    });
    auto global = check("moonshot", {{"apiKey", "sk-m"}});
    EXPECT_EQ(global.status, "ok");
    EXPECT_EQ(global.balance->currency, "USD");
    auto cn = check("moonshot", {{"apiKey", "sk-m"}, {"region", "cn"}});
    EXPECT_EQ(cn.status, "quota_exceeded");
    EXPECT_EQ(cn.message, "Bakiye bitti, inference çağrıları engellenir");
    EXPECT_EQ(cn.balance->currency, "CNY");
}

TEST_F(Checkers, OpenAiCompatibleProvidersListModels) {
    std::string many = R"({"data":[)";
    for (int i = 0; i < 600; ++i)
        many += (i ? "," : "") + std::string(R"({"id":"m)") + std::to_string(i) + "\"}";
    many += "]}";
    providers().answer([&](const FixtureRequest& r) {
        return requestHost(r) == "api.cerebras.ai"
                   ? reply(200, many)
                   : reply(200, R"({"data":[{"id":"glm-4.6"},{"id":5},{"x":1}]})");
    });
    auto zai = check("zai", {{"apiKey", "z"}, {"endpoint", "coding"}});
    EXPECT_EQ(zai.status, "ok");
    ASSERT_TRUE(zai.models);
    EXPECT_EQ(zai.models->size(), 1u);
    EXPECT_EQ(check("zai", {{"apiKey", "z"}}).models->size(), 1u);
    auto cerebras = check("cerebras", {{"apiKey", "c"}});
    EXPECT_EQ(cerebras.models->size(), kMaxListedModels);
    const auto s = seen();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].target, "/api/coding/paas/v4/models");
    EXPECT_EQ(s[1].target, "/api/paas/v4/models");
    EXPECT_EQ(s[2].target, "/v1/models");
    EXPECT_EQ(s[2].header("accept"), "application/json");
}

TEST(PlainHttpCheckers, CustomAndOllamaUseTheirOwnAddress) {
    testing::HttpFixture server([](const FixtureRequest& r) {
        return r.target == "/v1/models" ? reply(200, R"({"data":[{"id":"a"},{"id":"b"}]})")
                                        : reply(200, "{}");
    });
    auto custom = check("custom", {{"baseUrl", server.origin() + "/v1//"}});
    EXPECT_EQ(custom.status, "ok");
    EXPECT_EQ(custom.models->size(), 2u);
    auto ollama = check("ollama", {{"baseUrl", server.origin() + "/"}, {"apiKey", "ol"}});
    EXPECT_EQ(ollama.status, "ok");
    const auto s = server.requests();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].header("authorization"), "");  // no key, no header
    EXPECT_EQ(s[1].target, "/api/tags");
    EXPECT_EQ(s[1].header("authorization"), "Bearer ol");
}

TEST_F(Checkers, SecretsEchoedByAProviderNeverReachTheMessage) {
    providers().answer([](const FixtureRequest& r) {
        return reply(401, R"({"error":{"message":"Incorrect API key provided: )" +
                              r.header("authorization").substr(7) + R"("}})");
    });
    auto r = check("openai", {{"apiKey", "sk-proj-SECRET-9f3a"}});
    EXPECT_EQ(r.status, "invalid");
    EXPECT_EQ(r.message.find("SECRET"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("***"), std::string::npos);
}

TEST(CheckView, KeepsTheFieldsWithinTheirLimits) {
    CheckResult r{"ok", std::string(600, 'm'), Money{1.5, "DOGECOINS"}, Money{2, "usd"},
                  std::vector<std::string>{"a", "b", "c"}};
    auto view = checkView(r, 1234);
    EXPECT_EQ(view.at("at").as_int64(), 1234);
    EXPECT_EQ(view.at("status").as_string(), "ok");
    EXPECT_EQ(view.at("message").as_string().size(), 500u);
    EXPECT_EQ(view.at("balance").at("currency").as_string(), "DOGECOIN");
    EXPECT_EQ(view.at("spend").at("amount").as_double(), 2.0);
    EXPECT_EQ(view.at("models").as_int64(), 3);
    auto bare = checkView({"error", ""}, 1);
    EXPECT_FALSE(bare.contains("message"));
    EXPECT_FALSE(bare.contains("balance"));
    EXPECT_FALSE(bare.contains("models"));
}

}  // namespace
}  // namespace velkarin::ai_keys

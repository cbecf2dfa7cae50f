// Providers whose check reads money: DeepSeek, xAI, OpenRouter, Moonshot.
#include "check_http.hpp"
#include "check_texts.hpp"
#include "checkers.hpp"
#include "velkarin/ai_keys/hosts.hpp"

namespace velkarin::ai_keys::detail {

namespace {
bool isTrue(const json::object& o, std::string_view key) {
    const auto* v = member(o, key);
    return v && v->is_bool() && v->get_bool();
}
}  // namespace

asio::awaitable<CheckResult> checkDeepSeek(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey");
    if (apiKey.empty()) co_return errorResult(std::string(texts::kApiKeyNeeded));
    const auto headers = bearer(apiKey, common::HttpHeaders{{"accept", "application/json"}});
    Reply reply = co_await send(get(std::string(hosts::kDeepSeek) + "/user/balance", headers));
    if (!reply.ok()) co_return failedReply(reply);
    CheckResult result = okResult();
    const auto& infos = arrayOf(member(reply.object(), "balance_infos"));
    const json::object* chosen = nullptr;
    for (const auto& info : infos)
        if (textOf(member(objectOf(&info), "currency")).value_or("") == std::string_view("USD"))
            chosen = &objectOf(&info);
    if (!chosen && !infos.empty()) chosen = &objectOf(&infos.front());
    if (chosen) {
        if (auto total = numberOf(member(*chosen, "total_balance")))
            result.balance = Money{*total, textOf(member(*chosen, "currency")).value_or("USD")};
    }
    const auto* available = member(reply.object(), "is_available");
    if (available && available->is_bool() && !available->get_bool()) {
        result.status = "quota_exceeded";
        result.message = texts::kLowBalanceDeepSeek;
    }
    co_return result;
}

asio::awaitable<CheckResult> checkXai(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey"), managementKey = field(in.fields, "managementKey");
    if (apiKey.empty() && managementKey.empty())
        co_return errorResult(std::string(texts::kApiOrManagementNeeded));
    std::string teamId = field(in.fields, "teamId");
    CheckResult result = okResult();
    if (!apiKey.empty()) {
        Reply reply = co_await send(get(std::string(hosts::kXai) + "/v1/api-key", bearer(apiKey)));
        if (!reply.ok()) co_return failedReply(reply, texts::kApiKeyLabel);
        const auto& o = reply.object();
        if (teamId.empty()) teamId = textOf(member(o, "team_id")).value_or("");
        if (isTrue(o, "team_blocked"))
            result = {"blocked", std::string(texts::kTeamBlocked)};
        else if (isTrue(o, "api_key_disabled"))
            result = {"blocked", std::string(texts::kKeyDisabled)};
        else if (isTrue(o, "api_key_blocked"))
            result = {"blocked", std::string(texts::kKeyBlocked)};
    }
    if (managementKey.empty()) co_return result;
    if (teamId.empty()) co_return errorResult(std::string(texts::kTeamIdNeeded));
    Reply reply = co_await send(get(std::string(hosts::kXaiManagement) + "/v1/billing/teams/" +
                                        encodeComponent(teamId) + "/prepaid/balance",
                                    bearer(managementKey)));
    if (!reply.ok()) co_return failedReply(reply, texts::kManagementKeyLabel);
    // The prepaid balance is kept as a negative amount of cents.
    if (auto val = numberOf(member(objectOf(member(reply.object(), "total")), "val")))
        result.balance = Money{-*val / 100, "USD"};
    co_return result;
}

asio::awaitable<CheckResult> checkOpenRouter(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey");
    if (apiKey.empty()) co_return errorResult(std::string(texts::kApiKeyNeeded));
    const std::string base(hosts::kOpenRouter);
    Reply reply = co_await send(get(base + "/api/v1/key", bearer(apiKey)));
    if (!reply.ok()) co_return failedReply(reply);
    // The key's facts come wrapped in `data`.
    const json::object& key =
        member(reply.object(), "data") ? objectOf(member(reply.object(), "data")) : reply.object();
    CheckResult result = okResult();
    auto spend = numberOf(member(key, "usage_monthly"));
    if (!spend) spend = numberOf(member(key, "usage"));
    if (spend) result.spend = Money{*spend, "USD"};

    const auto limitRemaining = numberOf(member(key, "limit_remaining"));
    std::optional<Reply> credits;
    try {
        credits = co_await send(get(base + "/api/v1/credits", bearer(apiKey)));
    } catch (const NetworkFailure&) {
        credits.reset();  // the balance then comes from the key's own limit, if it has one
    }
    if (credits && credits->ok()) {
        const auto& data = objectOf(member(credits->object(), "data"));
        const auto total = numberOf(member(data, "total_credits")),
                   used = numberOf(member(data, "total_usage"));
        if (total && used) result.balance = Money{*total - *used, "USD"};
    } else if (limitRemaining) {
        result.balance = Money{*limitRemaining, "USD"};
    }
    if (limitRemaining && *limitRemaining <= 0) {
        result.status = "quota_exceeded";
        result.message = texts::kKeyLimitReached;
    } else if (result.balance && result.balance->amount <= 0 && !isTrue(key, "is_free_tier")) {
        result.status = "quota_exceeded";
        result.message = texts::kCreditsGone;
    }
    co_return result;
}

asio::awaitable<CheckResult> checkMoonshot(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey");
    if (apiKey.empty()) co_return errorResult(std::string(texts::kApiKeyNeeded));
    const bool china = field(in.fields, "region") == "cn";
    const std::string base(china ? hosts::kMoonshotChina : hosts::kMoonshotGlobal);
    Reply reply = co_await send(get(base + "/v1/users/me/balance", bearer(apiKey)));
    if (!reply.ok()) co_return failedReply(reply);
    CheckResult result = okResult();
    if (auto available = numberOf(member(objectOf(member(reply.object(), "data")), "available_balance"))) {
        result.balance = Money{*available, china ? "CNY" : "USD"};
        if (*available <= 0) {
            result.status = "quota_exceeded";
            result.message = texts::kMoonshotEmpty;
        }
    }
    co_return result;
}

}  // namespace velkarin::ai_keys::detail

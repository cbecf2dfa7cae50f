// Providers whose check reads the model list (and, for Google and Groq, sends a 1-token probe).
#include "check_http.hpp"
#include "check_texts.hpp"
#include "checkers.hpp"
#include "velkarin/ai_keys/hosts.hpp"

namespace velkarin::ai_keys::detail {

namespace {

// Google reports a bad key by a reason in its error details and a full quota by quota violations.
CheckResult googleFailure(const Reply& reply) {
    const auto& details = arrayOf(member(objectOf(member(reply.object(), "error")), "details"));
    bool keyInvalid = false;
    std::string quotas;
    for (const auto& d : details) {
        const auto& detail = objectOf(&d);
        if (textOf(member(detail, "reason")) == "API_KEY_INVALID") keyInvalid = true;
        for (const auto& v : arrayOf(member(detail, "violations"))) {
            const auto& violation = objectOf(&v);
            auto label = textOf(member(violation, "quotaId"));
            if (!label) label = textOf(member(violation, "quotaMetric"));
            if (!label) label = textOf(member(violation, "description"));
            if (!label) continue;
            if (!quotas.empty()) quotas += ", ";
            quotas += *label;
        }
    }
    const std::string message = replyMessage(reply);
    if (keyInvalid || reply.status == 401) return {"invalid", message};
    if (reply.status == 403) return {"blocked", message};
    if (reply.status == 429)
        return {"quota_exceeded", quotas.empty() ? message : std::string(texts::kQuotaFull) + quotas};
    return {"error", message};
}

// The base address of an OpenAI-compatible provider.
common::Result<std::string> compatibleBase(std::string_view provider, const KeyFields& fields) {
    if (provider == "custom") {
        std::string base = trimTrailingSlashes(field(fields, "baseUrl"));
        if (base.empty()) return common::fail(std::string(texts::kAddressNeeded));
        if (!base.starts_with("http://") && !base.starts_with("https://"))
            return common::fail(std::string(texts::kAddressScheme));
        return base;
    }
    if (field(fields, "apiKey").empty()) return common::fail(std::string(texts::kApiKeyNeeded));
    if (provider == "zai")
        return std::string(hosts::kZai) +
               (field(fields, "endpoint") == "coding" ? "/api/coding/paas/v4" : "/api/paas/v4");
    return std::string(hosts::kCerebras) + "/v1";
}

bool probeWanted(const KeyFields& fields) {
    return field(fields, "probe") != "false";
}

}  // namespace

asio::awaitable<CheckResult> checkGoogle(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey");
    if (apiKey.empty()) co_return errorResult(std::string(texts::kApiKeyNeeded));
    const std::string base(hosts::kGoogle);
    const common::HttpHeaders headers{{"x-goog-api-key", apiKey}};
    Reply list = co_await send(get(base + "/v1beta/models?pageSize=1000", headers));
    if (!list.ok()) co_return googleFailure(list);
    if (probeWanted(in.fields)) {
        std::string model = field(in.fields, "probeModel");
        if (model.empty()) model = "gemini-2.5-flash-lite";
        if (model.starts_with("models/")) model.erase(0, 7);
        const json::object body{
            {"contents", json::array{json::object{{"parts", json::array{json::object{{"text", "ping"}}}}}}},
            {"generationConfig", json::object{{"maxOutputTokens", 1}}}};
        auto headersJson = headers;
        headersJson.emplace_back("content-type", "application/json");
        Reply probe = co_await send(
            request("POST", base + "/v1beta/models/" + encodeComponent(model) + ":generateContent",
                    headersJson, common::stringifyJson(body)));
        if (!probe.ok()) co_return googleFailure(probe);
    }
    co_return okResult();
}

asio::awaitable<CheckResult> checkGroq(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey");
    if (apiKey.empty()) co_return errorResult(std::string(texts::kApiKeyNeeded));
    const std::string base(hosts::kGroq);
    Reply list = co_await send(get(base + "/openai/v1/models", bearer(apiKey)));
    if (!list.ok()) co_return failedReply(list);
    if (probeWanted(in.fields)) {
        std::string model = field(in.fields, "probeModel");
        if (model.empty()) model = "llama-3.1-8b-instant";
        const json::object body{
            {"model", model},
            {"messages", json::array{json::object{{"role", "user"}, {"content", "ping"}}}},
            {"max_tokens", 1}};
        const auto headers = bearer(apiKey, common::HttpHeaders{{"content-type", "application/json"}});
        Reply probe = co_await send(
            request("POST", base + "/openai/v1/chat/completions", headers, common::stringifyJson(body)));
        if (!probe.ok()) co_return failedReply(probe);
    }
    co_return okResult();
}

asio::awaitable<CheckResult> checkMistral(const CheckInput& in) {
    const std::string apiKey = field(in.fields, "apiKey");
    if (apiKey.empty()) co_return errorResult(std::string(texts::kApiKeyNeeded));
    Reply list = co_await send(get(std::string(hosts::kMistral) + "/v1/models", bearer(apiKey)));
    if (!list.ok()) co_return failedReply(list);
    co_return okResult();
}

asio::awaitable<CheckResult> checkOllama(const CheckInput& in) {
    std::string base = trimTrailingSlashes(field(in.fields, "baseUrl"));
    if (base.empty()) base = hosts::kOllamaLocal;
    const std::string apiKey = field(in.fields, "apiKey");
    auto req = get(base + "/api/tags", apiKey.empty() ? common::HttpHeaders{} : bearer(apiKey));
    req.timeout = kOllamaTimeout;
    Reply list = co_await send(std::move(req));
    if (!list.ok()) co_return failedReply(list);
    co_return okResult();
}

asio::awaitable<CheckResult> checkOpenAiCompatible(std::string_view provider, const CheckInput& in) {
    auto base = compatibleBase(provider, in.fields);
    if (!base) co_return errorResult(base.message());
    const std::string apiKey = field(in.fields, "apiKey");
    common::HttpHeaders headers{{"accept", "application/json"}};
    if (!apiKey.empty()) headers = bearer(apiKey, std::move(headers));
    Reply list = co_await send(get(*base + "/models", std::move(headers)));
    if (!list.ok()) co_return failedReply(list);
    CheckResult result = okResult();
    std::vector<std::string> models;
    for (const auto& entry : arrayOf(member(list.object(), "data"))) {
        if (models.size() >= kMaxListedModels) break;
        if (auto id = textOf(member(objectOf(&entry), "id"))) models.push_back(std::move(*id));
    }
    result.models = std::move(models);
    co_return result;
}

}  // namespace velkarin::ai_keys::detail

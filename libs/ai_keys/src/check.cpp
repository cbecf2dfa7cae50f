/*
 * Runs a provider's key check by name and shapes its outcome for storage. checkerFor maps a
 * provider id to its checker, and zai, cerebras and custom share the OpenAI-compatible checker
 * under their own id. checkAccount calls that checker, turns a NetworkFailure into an unreachable
 * result and any other std::exception into an error, then masks the secret field values in the
 * message. checkView turns a result into the stored JSON object and cuts its long texts.
 */
#include "velkarin/ai_keys/check.hpp"

#include <map>

#include "check_http.hpp"
#include "check_texts.hpp"
#include "checkers.hpp"
#include "velkarin/ai_keys/providers.hpp"
#include "velkarin/protocol/builders.hpp"

namespace velkarin::ai_keys {

namespace detail {

const Checker* checkerFor(std::string_view provider) {
    // Built once, on first use; std::less<> lets find take the string_view without building a
    // std::string first.
    static const std::map<std::string, Checker, std::less<>> table = {
        {"openai", checkOpenAi},
        {"anthropic", checkAnthropic},
        {"google", checkGoogle},
        {"deepseek", checkDeepSeek},
        {"xai", checkXai},
        {"ollama", checkOllama},
        {"openrouter", checkOpenRouter},
        {"groq", checkGroq},
        {"mistral", checkMistral},
        {"moonshot", checkMoonshot},
        {"zai", [](const CheckInput& in) { return checkOpenAiCompatible("zai", in); }},
        {"cerebras", [](const CheckInput& in) { return checkOpenAiCompatible("cerebras", in); }},
        {"custom", [](const CheckInput& in) { return checkOpenAiCompatible("custom", in); }},
    };
    auto it = table.find(provider);
    // Null for an unknown id; since the table is static, a returned pointer stays valid for the
    // rest of the program.
    return it == table.end() ? nullptr : &it->second;
}

}  // namespace detail

namespace {

// Secrets shorter than this are no real keys and too likely to match ordinary words.
constexpr size_t kMinRedactedSecret = 8;

// A provider may echo what it was sent; no secret of the key leaves in a message.
std::string withoutSecrets(std::string message, const std::string& provider, const KeyFields& fields) {
    // Only the fields the provider marks secret are masked; a missing field or one shorter than 8
    // bytes is left alone.
    for (const auto& key : secretKeys(provider)) {
        auto it = fields.find(key);
        if (it == fields.end() || it->second.size() < kMinRedactedSecret) continue;
        // Each search starts again at the front, and each replacement shortens the message by at
        // least five bytes, so the loop ends; a 40-byte key echoed twice becomes two "***".
        for (size_t at; (at = message.find(it->second)) != std::string::npos;)
            message.replace(at, it->second.size(), "***");
    }
    return message;
}

}  // namespace

asio::awaitable<CheckResult> checkAccount(std::string provider, KeyFields fields,
                                          std::chrono::system_clock::time_point now) {
    const auto* checker = detail::checkerFor(provider);
    // An unknown id is answered before any request is made, and its message is not masked.
    if (!checker) co_return detail::errorResult(std::string(texts::kUnknownProvider) + provider);
    CheckResult result;
    try {
        result = co_await (*checker)(detail::CheckInput{fields, now});
    } catch (const detail::NetworkFailure& failure) {
        result = {"unreachable", std::string(texts::kUnreachable) + failure.message};
    } catch (const std::exception& e) {
        result = detail::errorResult(e.what());
    }
    // Masking also covers messages taken from caught exceptions and from NetworkFailure.
    result.message = withoutSecrets(std::move(result.message), provider, fields);
    co_return result;
}

json::object checkView(const CheckResult& result, int64_t atMs) {
    json::object view{{"at", atMs}, {"status", result.status}};
    // An empty message is left out of the view entirely, and a longer one is cut to 500.
    if (!result.message.empty()) view["message"] = protocol::cutText(result.message, 500);
    auto money = [](const Money& m) {
        return json::object{{"amount", m.amount}, {"currency", protocol::cutText(m.currency, 8)}};
    };
    if (result.balance) view["balance"] = money(*result.balance);
    if (result.spend) view["spend"] = money(*result.spend);
    // Only the count of listed models is stored, not their names.
    if (result.models) view["models"] = static_cast<int64_t>(result.models->size());
    return view;
}

}  // namespace velkarin::ai_keys

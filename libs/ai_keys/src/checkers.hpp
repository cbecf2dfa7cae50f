#pragma once
// The per-provider checkers. Each reads the key's fields, asks its provider and returns a check
// result; a request without a reply throws NetworkFailure (see check_http.hpp).
#include <chrono>
#include <functional>
#include <string_view>

#include "velkarin/ai_keys/check.hpp"

namespace velkarin::ai_keys::detail {

struct CheckInput {
    const KeyFields& fields;
    std::chrono::system_clock::time_point now;
};

using Checker = std::function<asio::awaitable<CheckResult>(const CheckInput&)>;

//! The checker of a provider, or nothing for an unknown one.
const Checker* checkerFor(std::string_view provider);

asio::awaitable<CheckResult> checkOpenAi(const CheckInput& in);
asio::awaitable<CheckResult> checkAnthropic(const CheckInput& in);
asio::awaitable<CheckResult> checkGoogle(const CheckInput& in);
asio::awaitable<CheckResult> checkXai(const CheckInput& in);
asio::awaitable<CheckResult> checkOpenRouter(const CheckInput& in);
asio::awaitable<CheckResult> checkDeepSeek(const CheckInput& in);
asio::awaitable<CheckResult> checkMoonshot(const CheckInput& in);
asio::awaitable<CheckResult> checkOllama(const CheckInput& in);
asio::awaitable<CheckResult> checkGroq(const CheckInput& in);
asio::awaitable<CheckResult> checkMistral(const CheckInput& in);
//! `zai`, `cerebras` and `custom`: the model list of an OpenAI-compatible base.
asio::awaitable<CheckResult> checkOpenAiCompatible(std::string_view provider, const CheckInput& in);

}  // namespace velkarin::ai_keys::detail

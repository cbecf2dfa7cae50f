#pragma once
// The providers' hosts played by one loopback HTTPS stand-in, and a synchronous key check.
#include <string>

#include "stand_in_hosts.hpp"
#include "velkarin/ai_keys/check.hpp"

namespace velkarin::ai_keys {

inline const std::vector<std::string> kProviderHosts = {
    "api.openai.com",   "api.anthropic.com", "generativelanguage.googleapis.com",
    "api.deepseek.com", "api.x.ai",          "management-api.x.ai",
    "openrouter.ai",    "api.groq.com",      "api.mistral.ai",
    "api.moonshot.ai",  "api.moonshot.cn",   "api.z.ai",
    "api.cerebras.ai"};

//! One stand-in for the whole test program (making its certificates takes a while), made on first
//! use and removed after the last test.
testing::StandInHosts& providers();

inline CheckResult check(const std::string& provider, KeyFields fields,
                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) {
    providers();
    asio::io_context io;
    CheckResult result;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result = co_await checkAccount(provider, fields, now); },
        asio::detached);
    io.run();
    return result;
}

inline testing::FixtureResponse reply(unsigned status, std::string body) {
    return testing::FixtureResponse{status, std::move(body)};
}

}  // namespace velkarin::ai_keys

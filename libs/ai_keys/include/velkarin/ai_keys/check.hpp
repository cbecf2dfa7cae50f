#pragma once
// Key checks: what a provider says about a key (valid, blocked, out of quota; balance and spend
// where it tells), read over its public HTTPS API.
//
// Every request has a time limit of 15 seconds unless a provider says otherwise and trusts the CA
// file of VELKARIN_EXTRA_CA_CERTS besides the system store. A failed reply maps to a status by its
// HTTP status: 401 `invalid`, 402 `quota_exceeded`, 403 `blocked`, 429 `quota_exceeded`, anything
// else `error`. A request that gets no reply (no connection, reset, time limit) makes the check
// `unreachable` "Bağlanılamadı: <reason>". The values of the key's secret fields never appear in a
// check's message, whatever a provider echoes.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::ai_keys {

namespace json = common::json;

//! A key's form fields by name (trimmed values, empty ones left out).
using KeyFields = std::map<std::string, std::string>;

struct Money {
    double amount = 0;
    std::string currency;
};

struct CheckResult {
    std::string status;   //!< "ok", "invalid", "blocked", "quota_exceeded", "unreachable" or "error"
    std::string message;  //!< empty: none
    std::optional<Money> balance{};
    std::optional<Money> spend{};                      //!< of the current calendar month (UTC)
    std::optional<std::vector<std::string>> models{};  //!< OpenAI-compatible providers list them
};

//! The default request time limit of a check.
inline constexpr std::chrono::milliseconds kCheckTimeout{15000};
inline constexpr std::chrono::milliseconds kOllamaTimeout{8000};
//! Model identifiers kept from one listing.
inline constexpr size_t kMaxListedModels = 500;

//! Runs the provider's checker on `fields` and turns every failure into a check result; an unknown
//! provider gives `error` "Bilinmeyen provider: <provider>". `now` fixes the month of spend checks.
asio::awaitable<CheckResult> checkAccount(
    std::string provider, KeyFields fields,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

//! The stored form of a check made at `atMs`: `at`, `status`, optional `message` (cut to 500),
//! `balance` and `spend` (currency cut to 8), and `models` (the number of listed models).
json::object checkView(const CheckResult& result, int64_t atMs);

}  // namespace velkarin::ai_keys

#pragma once
// The parts of a turn request that decide how an agent CLI is started, read from a turn body that
// has already passed validation (turnBodySchema).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velkarin/common/json.hpp"

namespace velkarin::node_core {

//! Largest allowed `timeoutSec` of a turn (`MAX_TIMEOUT_SEC`).
inline constexpr int64_t MAX_TIMEOUT_SEC = 2400;

//! A refusal of a turn during set-up (`TurnSetupError`): its message goes to the panel as it is.
struct TurnSetupError {
    std::string message;
};

struct CliTurn {
    std::string agentId;
    std::string cli;        //!< "agy" when the body names none
    bool decision = false;  //!< `kind` "decision": the agent answers without tools
    std::string prompt;
    std::string model;
    std::optional<std::string> conversationId;  //!< absent when null or empty
    std::optional<std::string> effort;          //!< "low", "medium" or "high"
    int64_t timeoutSec = 0;
    std::optional<std::string> mcpUrl;
    std::optional<std::string> mcpToken;      //!< never logged, never in an argument list
    std::optional<std::string> agentProfile;  //!< "karar", "is" or "is_uzman"
    std::vector<std::string> specialists;
    bool listModels = false;
    std::optional<bool> web;
    std::optional<bool> cliWeb;
    std::vector<std::string> builtins;          //!< opened agy built-in groups
    std::optional<common::json::object> hooks;  //!< the hook rule set

    //! The office tool server is in use: the body has both its address and a token.
    bool officeServer() const { return mcpUrl.has_value() && mcpToken.has_value(); }
    //! A work turn with specialists.
    bool withSpecialists() const { return agentProfile == "is_uzman"; }
    //! Whether the CLI's own web search may be used: `cliWeb`, or `web` when `cliWeb` is absent.
    bool webAllowed() const { return cliWeb ? *cliWeb : web.value_or(false); }
};

//! Reads a validated turn body. Members of the wrong type count as absent.
[[nodiscard]] CliTurn readCliTurn(const common::json::object& body);

//! The time-limit check every turn runs first (`checkTurnLimits`): a refusal unless
//! 1 <= timeoutSec <= MAX_TIMEOUT_SEC.
[[nodiscard]] std::optional<TurnSetupError> checkTurnLimits(int64_t timeoutSec);
//! The same check on a body's `timeoutSec`, which may be any JSON integer up to 2^64-1; the
//! refusal names the value as the body gave it. Never throws.
[[nodiscard]] std::optional<TurnSetupError> checkTurnLimits(const common::json::object& body);

//! Refuses a turn whose panel-given texts that land in a CLI's argument list (`model`,
//! `conversationId`) begin with "-": the CLI would read them as options of its own.
[[nodiscard]] std::optional<TurnSetupError> checkTurnArguments(const CliTurn& turn);

//! A body's `timeoutSec` as a number, without throwing: a value beyond int64 (only ever too
//! large) counts as the largest int64, a missing or non-integer one as 0.
[[nodiscard]] int64_t turnTimeoutSec(const common::json::object& body);

}  // namespace velkarin::node_core

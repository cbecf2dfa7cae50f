/*
 * Turns a validated turn body into a CliTurn and runs the set-up checks that can refuse a turn
 * before any CLI starts. readCliTurn reads each member leniently, falling back to a default or to
 * absence, and takes the timeout through turnTimeoutSec, which never throws. The two
 * checkTurnLimits overloads share one rule; the body overload only rewrites the refusal text so
 * that it shows the number as the body sent it. checkTurnArguments then guards the texts that end
 * up on a command line.
 */
#include "cli_turn.hpp"

#include <limits>

#include "cli_texts.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core {

namespace json = common::json;

namespace {

// An empty text counts as missing, so an empty conversationId or effort never reaches the CLI as
// an empty argument.
std::optional<std::string> nonEmptyText(const json::object& body, std::string_view key) {
    const auto text = common::stringMember(body, key);
    if (!text || text->empty()) return std::nullopt;
    return std::string(*text);
}

// Keeps only string items. A missing or non-array member gives an empty list, and so does an array
// that holds only numbers.
std::vector<std::string> textList(const json::object& body, std::string_view key) {
    std::vector<std::string> out;
    const auto* list = body.if_contains(key);
    if (!list || !list->is_array()) return out;
    for (const auto& item : list->get_array()) {
        if (item.is_string()) out.emplace_back(item.get_string());
    }
    return out;
}

}  // namespace

CliTurn readCliTurn(const json::object& body) {
    CliTurn turn;
    turn.agentId = std::string(common::stringMember(body, "agentId").value_or(""));
    turn.cli = std::string(common::stringMember(body, "cli").value_or("agy"));
    // Comparing the optional with "decision" is false when kind is absent, so a turn is a work
    // turn unless the body says otherwise.
    turn.decision = common::stringMember(body, "kind") == "decision";
    turn.prompt = std::string(common::stringMember(body, "prompt").value_or(""));
    turn.model = std::string(common::stringMember(body, "model").value_or(""));
    turn.conversationId = nonEmptyText(body, "conversationId");
    turn.effort = nonEmptyText(body, "effort");
    turn.timeoutSec = turnTimeoutSec(body);
    turn.mcpUrl = nonEmptyText(body, "mcpUrl");
    turn.mcpToken = nonEmptyText(body, "mcpToken");
    turn.agentProfile = nonEmptyText(body, "agentProfile");
    turn.specialists = textList(body, "specialists");
    turn.listModels = common::boolMember(body, "listModels").value_or(false);
    turn.web = common::boolMember(body, "web");
    turn.cliWeb = common::boolMember(body, "cliWeb");
    turn.builtins = textList(body, "builtins");
    if (const auto* h = body.if_contains("hooks"); h && h->is_object()) turn.hooks = h->get_object();
    return turn;
}

int64_t turnTimeoutSec(const json::object& body) {
    const auto* t = body.if_contains("timeoutSec");
    if (!t) return 0;
    // Negative integers pass through unchanged and fail the lower bound in checkTurnLimits, as
    // does the 0 returned for a missing value.
    if (t->is_int64()) return t->get_int64();
    // A number beyond int64 is only ever too large, so it keeps failing the limit check.
    if (t->is_uint64()) return std::numeric_limits<int64_t>::max();
    return 0;
}

std::optional<TurnSetupError> checkTurnLimits(int64_t timeoutSec) {
    if (timeoutSec >= 1 && timeoutSec <= MAX_TIMEOUT_SEC) return std::nullopt;
    return TurnSetupError{common::fillText(
        cli_texts::kTimeOutOfRange,
        {{"max", std::to_string(MAX_TIMEOUT_SEC)}, {"timeoutSec", std::to_string(timeoutSec)}})};
}

std::optional<TurnSetupError> checkTurnArguments(const CliTurn& turn) {
    const std::pair<std::string_view, const std::optional<std::string>> texts[] = {
        {"model", turn.model}, {"conversationId", turn.conversationId}};
    // Only the first offending field is reported, and model is checked before conversationId. An
    // empty model passes, since it has no leading dash.
    for (const auto& [field, value] : texts) {
        if (value && value->starts_with('-'))
            return TurnSetupError{
                common::fillText(cli_texts::kLeadingDash, {{"field", field}, {"value", *value}})};
    }
    return std::nullopt;
}

std::optional<TurnSetupError> checkTurnLimits(const json::object& body) {
    auto refused = checkTurnLimits(turnTimeoutSec(body));
    const auto* t = body.if_contains("timeoutSec");
    // For a value such as 18446744073709551615 the int64 overload would print the largest int64,
    // so the message is rebuilt with the body's own unsigned number.
    if (refused && t && t->is_uint64()) {
        refused->message = common::fillText(
            cli_texts::kTimeOutOfRange,
            {{"max", std::to_string(MAX_TIMEOUT_SEC)}, {"timeoutSec", std::to_string(t->get_uint64())}});
    }
    return refused;
}

}  // namespace velkarin::node_core

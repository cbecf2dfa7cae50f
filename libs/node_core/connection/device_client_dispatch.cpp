// The admission checks and answers of each panel request.
#include "actions/browser_floor_guard.hpp"
#include "device_client.hpp"
#include "device_client_parts.hpp"
#include "device_client_texts.hpp"
#include "turns/turn_texts.hpp"
#include "velkarin/protocol/device_actions.hpp"
#include "velkarin/protocol/messages.hpp"
#include "velkarin/protocol/refusal_sanitizer.hpp"
#include "velkarin/protocol/terminal_messages.hpp"
#include "velkarin/protocol/trust_gate.hpp"

namespace velkarin::node_core {

using protocol::cutText;

namespace {
// Only the message of the validation problem goes into refusal texts.
std::string problemText(const protocol::Checked& c) {
    return c.problem().message;
}
}  // namespace

// A success becomes a result with its value; a failure becomes a result error whose text is cut to
// errorCut characters, e.g. 500 for keys.
void DeviceClient::answer(const std::shared_ptr<Connection>& conn, const std::string& id,
                          common::Result<json::value> outcome, size_t errorCut) {
    if (outcome) return conn->send(protocol::makeResult(id, std::move(outcome).value()));
    conn->send(protocol::makeResultError(id, cutText(outcome.message(), errorCut)));
}

void DeviceClient::handleCall(const std::shared_ptr<Connection>& conn, const std::string& id,
                              json::value message) {
    const auto& m = message.get_object();
    std::optional<std::string> approvalId;
    // approvalId is read before validation takes the message, since `m` refers into it.
    if (auto a = common::stringMember(m, "approvalId")) approvalId = std::string(*a);
    // Every refusal is cut to kErrorCutLong characters and passed through the agent refusal
    // sanitizer before it goes out as the call's result.
    auto refuse = [&](const std::string& text) {
        conn->send(
            protocol::makeResultError(id, protocol::sanitizeAgentRefusal(cutText(text, kErrorCutLong))));
    };

    // The whole message, so that its id is held to the same form as every request's.
    auto checked = protocol::validatePanelMessage(std::move(message));
    if (!checked) return refuse(std::string(texts::kInvalidCall) + problemText(checked));
    auto& call = checked.value().get_object();
    const std::string action(call["action"].get_string());
    json::object params = std::move(call["params"].get_object());

    // The gate sees the pause state, granted level and hard floor as they are now; a refusal is
    // both logged as activity and answered.
    const auto decision =
        protocol::localGate({options_.paused(), hub_->level, hub_->hardFloor}, action, params, approvalId);
    if (!decision.allowed) {
        activity(texts::refusedActivity(action, decision.refusal));
        return refuse(decision.refusal);
    }
    // Admitted calls still fail when the host gave no device action function.
    if (!options_.deviceAction) return refuse(std::string(texts::kNoDeviceActions));

    // The coroutine holds the client and the connection, and takes hardFloor as it was at
    // admission, so a later config does not change a running action.
    auto run = [self = shared_from_this(), conn, id, action, params = std::move(params),
                hardFloor = hub_->hardFloor]() mutable -> asio::awaitable<void> {
        common::Result<json::value> outcome = common::fail("eylem tamamlanmadı");
        try {
            // The connection's lifetime signal lets the action be cancelled when the connection
            // closes.
            outcome = co_await executeWithBrowserFloor(self->options_.deviceAction, action, std::move(params),
                                                       hardFloor, conn->lifetime.signal());
        } catch (const std::exception& e) {
            // An exception becomes an ordinary failure, so the call still gets its one result.
            outcome = common::fail(e.what());
        }
        if (outcome) {
            self->activity(texts::doneActivity(action));
            co_return conn->send(protocol::makeResult(id, std::move(outcome).value()));
        }
        // The activity line keeps 80 characters of the error, the answer up to 2000, sanitized.
        self->activity(texts::failedActivity(action, cutText(outcome.message(), kErrorCutActivity)));
        conn->send(protocol::makeResultError(
            id, protocol::sanitizeAgentRefusal(cutText(outcome.message(), kErrorCutLong))));
    };
    asio::co_spawn(executor_, std::move(run), asio::detached);  // the frame owns the captures
}

void DeviceClient::handleBotRun(const std::shared_ptr<Connection>& conn, const std::string& runId) {
    // A bot_run here always gets an error event followed by one exit marked failed.
    conn->send(protocol::makeBotEvent(runId, protocol::botError(texts::kNoBots)));
    conn->send(protocol::makeBotEvent(runId, protocol::botExit("failed", 0)));
}

void DeviceClient::unserved(const std::shared_ptr<Connection>& conn, const std::string& type,
                            json::value message) {
    const auto& m = message.get_object();
    // A missing id reads as empty; hasId decides whether a refusal can be addressed at all.
    const std::string id(common::stringMember(m, "id").value_or(""));
    const bool hasId = common::stringMember(m, "id").has_value();
    auto refuse = [&](std::string_view text, size_t cut) {
        answer(conn, id, common::fail(std::string(text)), cut);
    };
    // A run without a runner gets a turn error on its run stream rather than a result.
    if (type == "run" && hasId)
        return conn->send(protocol::makeRunEvent(id, protocol::turnError(texts::kNoRunner)));
    if (type == "bot_run") {
        if (auto runId = common::stringMember(m, "runId")) handleBotRun(conn, std::string(*runId));
        return;
    }
    if (type == "keys" && hasId) return refuse(texts::kNoKeyStore, kErrorCutShort);
    if (type == "verify" && hasId) return refuse(texts::kNoVerify, kErrorCutShort);
    // Terminal messages are validated first; term_open gets a term_exit, term_dirs a result error,
    // and other valid term_ types nothing.
    if (type.starts_with("term_")) {
        auto checked = protocol::validateTerminalMessage(std::move(message));
        if (!checked) return;  // invalid terminal messages get no answer
        if (type == "term_open")
            return conn->send(protocol::makeTermExit(id, std::nullopt, texts::kNoTerminalOpen));
        if (type == "term_dirs") refuse(texts::kNoTerminal, kErrorCutShort);
    }
    // run_cancel, bot_cancel (nothing of theirs runs here) and unknown types are ignored.
}

}  // namespace velkarin::node_core

// The admission checks and answers of each panel request.
#include <chrono>

#include "actions/browser_floor_guard.hpp"
#include "device_client.hpp"
#include "device_client_parts.hpp"
#include "device_client_texts.hpp"
#include "velkarin/protocol/device_actions.hpp"
#include "velkarin/protocol/messages.hpp"
#include "velkarin/protocol/mirror_calls.hpp"
#include "velkarin/protocol/refusal_sanitizer.hpp"
#include "velkarin/protocol/terminal_messages.hpp"
#include "velkarin/protocol/trust_gate.hpp"
#include "velkarin/protocol/verification_schema.hpp"

namespace velkarin::node_core {

using protocol::cutText;

namespace {
std::string problemText(const protocol::Checked& c) {
    return c.problem().message;
}
}  // namespace

void DeviceClient::answer(const std::shared_ptr<Connection>& conn, const std::string& id,
                          common::Result<json::value> outcome, size_t errorCut) {
    if (outcome) return conn->send(protocol::makeResult(id, std::move(outcome).value()));
    conn->send(protocol::makeResultError(id, cutText(outcome.message(), errorCut)));
}

void DeviceClient::startTurn(const std::shared_ptr<Connection>& conn, const std::string& id,
                             json::value message) {
    auto refuse = [&](std::string text) {
        conn->send(protocol::makeRunEvent(id, protocol::turnError(text)));
    };
    if (!options_.runner || !options_.runner->turn) return refuse(std::string(texts::kNoRunner));
    auto checked = protocol::validatePanelMessage(std::move(message));
    if (!checked) return refuse(std::string(texts::kInvalidTurn) + problemText(checked));
    if (options_.paused()) return refuse(std::string(texts::kPausedTurn));
    if (turns_.count(id)) return refuse(std::string(texts::kTurnRunning));
    if (static_cast<int>(turns_.size()) >= options_.runner->maxTurns)
        return refuse(std::string(texts::kBusy));

    json::value body = std::move(checked.value().get_object()["body"]);
    const auto& b = body.get_object();
    activity(texts::turnActivity(common::stringMember(b, "agentId").value_or(""),
                                 common::stringMember(b, "cli").value_or("agy")));

    auto turn = std::make_shared<Turn>();
    turns_[id] = turn;
    TurnEventSink sink;
    sink.event = [conn, id](json::value event) { conn->send(protocol::makeRunEvent(id, std::move(event))); };
    sink.output = [conn, id](OutputStream stream, std::string text) {
        conn->socket->send(protocol::runEventOutputText(id, stream == OutputStream::Stderr, text));
    };
    TurnContext context{options_.runner->workRoot, level_, turn->cancel.signal(),
                        [conn]() { return conn->writable(); }};
    auto run = [self = shared_from_this(), conn, id, turn, body = std::move(body), sink,
                context]() mutable -> asio::awaitable<void> {
        common::Status status = common::fail("tur başlatılamadı");
        try {
            status = co_await self->options_.runner->turn(std::move(body), sink, std::move(context));
        } catch (const std::exception& e) {
            status = common::fail(e.what());
        }
        if (!status) sink.event(protocol::turnError(cutText(status.message(), kErrorCutLong)));
        if (auto it = self->turns_.find(id); it != self->turns_.end() && it->second == turn)
            self->turns_.erase(it);
        turn->settled = true;
        for (auto& fn : turn->onSettled) fn();
    };
    asio::co_spawn(executor_, std::move(run), asio::detached);  // the frame owns the captures
}

void DeviceClient::cancelTurn(const std::string& id) {
    if (auto it = turns_.find(id); it != turns_.end()) it->second->cancel.abort();
}

void DeviceClient::handleCall(const std::shared_ptr<Connection>& conn, const std::string& id,
                              json::value message) {
    const auto& m = message.get_object();
    std::optional<std::string> approvalId;
    if (auto a = common::stringMember(m, "approvalId")) approvalId = std::string(*a);
    auto refuse = [&](const std::string& text) {
        conn->send(
            protocol::makeResultError(id, protocol::sanitizeAgentRefusal(cutText(text, kErrorCutLong))));
    };

    auto checked = protocol::validateDeviceAction(std::move(message));
    if (!checked) return refuse(std::string(texts::kInvalidCall) + problemText(checked));
    auto& call = checked.value().get_object();
    const std::string action(call["action"].get_string());
    json::object params = std::move(call["params"].get_object());

    const auto decision =
        protocol::localGate({options_.paused(), level_, hardFloor_}, action, params, approvalId);
    if (!decision.allowed) {
        activity(texts::refusedActivity(action, decision.refusal));
        return refuse(decision.refusal);
    }
    if (!options_.deviceAction) return refuse(std::string(texts::kNoDeviceActions));

    auto run = [self = shared_from_this(), conn, id, action, params = std::move(params),
                hardFloor = hardFloor_]() mutable -> asio::awaitable<void> {
        common::Result<json::value> outcome = common::fail("eylem tamamlanmadı");
        try {
            outcome = co_await executeWithBrowserFloor(self->options_.deviceAction, action, std::move(params),
                                                       hardFloor, conn->lifetime.signal());
        } catch (const std::exception& e) {
            outcome = common::fail(e.what());
        }
        if (outcome) {
            self->activity(texts::doneActivity(action));
            co_return conn->send(protocol::makeResult(id, std::move(outcome).value()));
        }
        self->activity(texts::failedActivity(action, cutText(outcome.message(), kErrorCutActivity)));
        conn->send(protocol::makeResultError(
            id, protocol::sanitizeAgentRefusal(cutText(outcome.message(), kErrorCutLong))));
    };
    asio::co_spawn(executor_, std::move(run), asio::detached);  // the frame owns the captures
}

void DeviceClient::handleBotRun(const std::shared_ptr<Connection>& conn, const std::string& runId) {
    conn->send(protocol::makeBotEvent(runId, protocol::botError(texts::kNoBots)));
    conn->send(protocol::makeBotEvent(runId, protocol::botExit("failed", 0)));
}

void DeviceClient::handleMirror(const std::shared_ptr<Connection>& conn, const std::string& id,
                                json::value message) {
    if (options_.paused())
        return answer(conn, id, common::fail(std::string(texts::kPausedMirror)), kErrorCutLong);
    auto checked = protocol::validateMirrorCall(std::move(message));
    if (!checked)
        return answer(conn, id, common::fail(std::string(texts::kInvalidMirror) + problemText(checked)),
                      kErrorCutLong);
    answer(conn, id, common::fail(std::string(texts::kNoMirror)), kErrorCutLong);
}

void DeviceClient::handleKeys(const std::shared_ptr<Connection>& conn, const std::string& id) {
    answer(conn, id, common::fail(std::string(texts::kNoKeyStore)), kErrorCutShort);
}

void DeviceClient::handleVerify(const std::shared_ptr<Connection>& conn, const std::string& id,
                                json::value message) {
    auto refuse = [&](std::string text) { answer(conn, id, common::fail(std::move(text)), kErrorCutShort); };
    if (!options_.runner) return refuse(std::string(texts::kNoVerify));
    if (options_.paused()) return refuse(std::string(texts::kPausedVerify));
    if (level_ == protocol::DeviceLevel::Read) return refuse(std::string(texts::kReadOnlyVerify));
    auto call = protocol::parseVerifyCall(std::move(message));
    if (!call) return refuse(std::string(texts::kInvalidVerify) + call.message());
    refuse(std::string(texts::kNoVerifier));
}

void DeviceClient::handleTerminal(const std::shared_ptr<Connection>& conn, json::value message) {
    auto checked = protocol::validateTerminalMessage(std::move(message));
    if (!checked) return;  // invalid terminal messages get no answer
    const auto& m = checked.value().get_object();
    const std::string type(protocol::messageType(checked.value()));
    const std::string id(common::stringMember(m, "id").value_or(""));
    if (type == "term_open")
        return conn->send(protocol::makeTermExit(id, std::nullopt, texts::kNoTerminalOpen));
    if (type == "term_dirs") answer(conn, id, common::fail(std::string(texts::kNoTerminal)), kErrorCutShort);
}

}  // namespace velkarin::node_core

// Requests whose text is too deep or too dense to read still get their one answer: the refusal
// their validation would give, after the checks that come before validation.
#include "device_client.hpp"
#include "device_client_parts.hpp"
#include "device_client_texts.hpp"
#include "velkarin/protocol/messages.hpp"
#include "velkarin/protocol/refusal_sanitizer.hpp"

namespace velkarin::node_core {

using protocol::cutText;

void DeviceClient::refuseUnreadable(const std::shared_ptr<Connection>& conn, std::string_view text,
                                    common::JsonRefusal why) {
    const auto envelope = common::topLevelStrings(text, {"t", "id", "runId"});
    const auto member = [&envelope](std::string_view key) {
        return std::string(common::stringMember(envelope, key).value_or(""));
    };
    const std::string type = member("t");
    const std::string problem = why == common::JsonRefusal::TooDeep ? texts::tooDeep(common::kJsonMaxDepth)
                                                                    : std::string(texts::kTooManyValues);
    if (type == "bot_run") {
        if (envelope.contains("runId")) handleBotRun(conn, member("runId"));
        return;
    }
    if (!envelope.contains("id")) return;
    const std::string id = member("id");
    const auto invalid = [&problem](std::string_view prefix) { return std::string(prefix) + problem; };
    const auto reply = [&](std::string refusal, size_t cut) {
        answer(conn, id, common::fail(std::move(refusal)), cut);
    };
    if (type == "run") {
        const auto refusal = options_.runner && options_.runner->turn ? invalid(texts::kInvalidTurn)
                                                                      : std::string(texts::kNoRunner);
        return conn->send(protocol::makeRunEvent(id, protocol::turnError(cutText(refusal, kErrorCutLong))));
    }
    if (type == "call") {
        return conn->send(protocol::makeResultError(
            id, protocol::sanitizeAgentRefusal(cutText(invalid(texts::kInvalidCall), kErrorCutLong))));
    }
    if (type == "mirror")
        return reply(options_.paused() ? std::string(texts::kPausedMirror) : invalid(texts::kInvalidMirror),
                     kErrorCutLong);
    if (type == "keys") return handleKeys(conn, id);
    if (type == "verify") {
        if (!options_.runner) return reply(std::string(texts::kNoVerify), kErrorCutShort);
        if (options_.paused()) return reply(std::string(texts::kPausedVerify), kErrorCutShort);
        if (level_ == protocol::DeviceLevel::Read)
            return reply(std::string(texts::kReadOnlyVerify), kErrorCutShort);
        return reply(invalid(texts::kInvalidVerify), kErrorCutShort);
    }
    // Terminal messages that do not validate get no answer; other types are ignored.
}

}  // namespace velkarin::node_core

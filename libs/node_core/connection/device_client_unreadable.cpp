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
    json::object envelope = common::topLevelStrings(text, {"t", "id", "runId"});
    const std::string type(common::stringMember(envelope, "t").value_or(""));
    const std::string problem = why == common::JsonRefusal::TooDeep ? texts::tooDeep(common::kJsonMaxDepth)
                                                                    : std::string(texts::kTooManyValues);
    const auto id = common::stringMember(envelope, type == "bot_run" ? "runId" : "id");
    for (const auto& capability : capabilities_) {
        if (!capability->serves(type)) continue;
        if (id) capability->refuseUnreadable(conn, type, std::string(*id), problem);
        return;
    }
    if (type == "call") {
        if (!id) return;
        return conn->send(protocol::makeResultError(
            std::string(*id), protocol::sanitizeAgentRefusal(
                                  cutText(std::string(texts::kInvalidCall) + problem, kErrorCutLong))));
    }
    // Refusals of types no capability serves read nothing but the ids; terminal messages that do
    // not validate get no answer.
    if (!type.starts_with("term_")) unserved(conn, type, json::value(std::move(envelope)));
}

}  // namespace velkarin::node_core

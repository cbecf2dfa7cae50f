/*
 * Handles each verify request by checking refusals, registering an abort controller under the
 * request id, and spawning a detached coroutine that runs the verification and sends exactly one
 * result or error back on the same link. The running_ multimap is shared by receive, by each run
 * that removes its own entry, and by endAll, which aborts every registered controller.
 */
#include "verify_host.hpp"

#include "velkarin/protocol/verification_schema.hpp"
#include "verify_run.hpp"
#include "verify_texts.hpp"

namespace velkarin::node_core {

VerifyHost::VerifyHost(std::shared_ptr<HubContext> hub, VerifyHostOptions options)
    : hub_(std::move(hub)), options_(std::move(options)) {}

void VerifyHost::receive(const std::shared_ptr<PanelLink>& link, std::string_view, json::value message) {
    auto idMember = common::stringMember(message.get_object(), "id");
    // A message without a string id is dropped with no reply, since both the result and the error
    // are addressed by it.
    if (!idMember) return;
    const std::string id(*idMember);
    auto refuse = [&](std::string text) {
        link->send(protocol::makeResultError(id, protocol::cutText(text, kVerifyErrorCut)));
    };
    if (auto refusal = refusalBeforeValidation()) return refuse(std::move(*refusal));
    auto call = protocol::parseVerifyCall(std::move(message));
    if (!call) return refuse(std::string(texts::kInvalidVerify) + call.message());

    auto cancel = std::make_shared<common::AbortController>();
    running_.emplace(id, cancel);
    // Capturing shared_from_this keeps the host alive until the run ends, even if its owner drops
    // it first.
    auto run = [self = shared_from_this(), link, id, cancel,
                call = std::move(call).value()]() -> asio::awaitable<void> {
        common::Result<protocol::VerifyResult> result = common::fail("doğrulama tamamlanmadı");
        try {
            // Named first: g++ 12 destroys a braced temporary inside co_await twice.
            VerifyOptions options{self->options_.workRoot, cancel->signal(), self->options_.env};
            result = co_await runVerify(call, std::move(options));
        } catch (const std::exception& e) {
            result = common::fail(e.what());
        }
        // Erases by controller identity, not by id, because the multimap may hold several runs
        // under one id and only this run's entry may go.
        std::erase_if(self->running_, [&cancel](const auto& entry) { return entry.second == cancel; });
        if (!result) {
            link->send(protocol::makeResultError(id, protocol::cutText(result.message(), kVerifyErrorCut)));
            co_return;
        }
        self->hub_->activity(texts::verifyActivity(call.agentId, result->ok));
        link->send(protocol::makeResult(id, protocol::verifyResultToJson(*result)));
    };
    asio::co_spawn(hub_->executor, std::move(run), asio::detached);
}

std::optional<std::string> VerifyHost::refusalBeforeValidation() const {
    if (hub_->paused()) return std::string(texts::kPausedVerify);
    if (hub_->level == protocol::DeviceLevel::Read) return std::string(texts::kReadOnlyVerify);
    return std::nullopt;
}

void VerifyHost::refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view,
                                  const std::string& id, const std::string& problem) {
    // Same order as receive: the pause and read-only refusals win over the parse problem.
    const std::string text = refusalBeforeValidation().value_or(std::string(texts::kInvalidVerify) + problem);
    link->send(protocol::makeResultError(id, protocol::cutText(text, kVerifyErrorCut)));
}

void VerifyHost::endAll(EndCause) {
    // Only signals the runs; each run erases its own entry when it finishes, so the map is not
    // changed here.
    for (auto& [id, cancel] : running_) cancel->abort();
}

}  // namespace velkarin::node_core

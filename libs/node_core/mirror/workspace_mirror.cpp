#include "workspace_mirror.hpp"

#include "mirror_texts.hpp"
#include "velkarin/protocol/messages.hpp"
#include "velkarin/protocol/mirror_calls.hpp"

namespace velkarin::node_core {

namespace {

void answer(PanelLink& link, const std::string& id, common::Result<json::value> outcome) {
    if (outcome) return link.send(protocol::makeResult(id, std::move(outcome).value()));
    link.send(protocol::makeResultError(id, protocol::cutText(outcome.message(), kMirrorErrorCut)));
}

bool changesFiles(std::string_view op) {
    return op == "mirror_write" || op == "mirror_write_bin" || op == "mirror_delete";
}

}  // namespace

WorkspaceMirror::WorkspaceMirror(std::shared_ptr<HubContext> hub, std::shared_ptr<common::WorkerPool> pool,
                                 MirrorHost host)
    : hub_(std::move(hub)), pool_(std::move(pool)), host_(std::move(host)) {}

void WorkspaceMirror::receive(const std::shared_ptr<PanelLink>& link, std::string_view, json::value message) {
    auto idMember = common::stringMember(message.get_object(), "id");
    if (!idMember) return;
    const std::string id(*idMember);
    if (hub_->paused()) return answer(*link, id, common::fail(std::string(mirror_texts::kPausedMirror)));
    auto checked = protocol::validateMirrorCall(std::move(message));
    if (!checked)
        return answer(*link, id,
                      common::fail(std::string(mirror_texts::kInvalidMirror) + checked.problem().message));

    auto run = [self = shared_from_this(), link, id,
                call = std::move(checked).value()]() mutable -> asio::awaitable<void> {
        const std::string op(call.get_object().at("op").get_string());
        common::Result<json::value> outcome = common::fail(std::string(mirror_texts::kUnfinished));
        try {
            outcome = co_await executeMirror(std::move(call), *self->pool_, self->host_);
        } catch (const std::exception& e) {
            outcome = common::fail(e.what());
        }
        if (outcome && changesFiles(op)) self->hub_->activity(mirror_texts::mirrorActivity(op));
        answer(*link, id, std::move(outcome));
    };
    asio::co_spawn(hub_->executor, std::move(run), asio::detached);  // the frame owns the captures
}

void WorkspaceMirror::refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view,
                                       const std::string& id, const std::string& problem) {
    const std::string refusal = hub_->paused() ? std::string(mirror_texts::kPausedMirror)
                                               : std::string(mirror_texts::kInvalidMirror) + problem;
    answer(*link, id, common::fail(refusal));
}

}  // namespace velkarin::node_core

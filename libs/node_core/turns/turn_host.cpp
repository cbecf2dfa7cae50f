/*
 * Runs turn requests (`run`) and their cancellations (`run_cancel`) from panel links through an
 * injected turn function. start checks, in order, for a runner, a valid message, an unpaused node,
 * an unused id and a free slot under maxTurns. Each refusal is answered with a turn error event.
 * An accepted turn is registered as a RunningWork under its id and run in a spawned coroutine,
 * which removes its own entry. endAll cancels every registered turn, and settled waits for those
 * present at the call.
 */
#include "turn_host.hpp"

#include "turn_texts.hpp"
#include "velkarin/protocol/messages.hpp"

namespace velkarin::node_core {

using protocol::cutText;

TurnHost::TurnHost(std::shared_ptr<HubContext> hub, RunnerOptions options)
    : hub_(std::move(hub)), options_(std::move(options)) {}

bool TurnHost::serves(std::string_view type) const {
    return type == "run" || type == "run_cancel";
}

void TurnHost::receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) {
    auto id = common::stringMember(message.get_object(), "id");
    // A message without a string id is dropped silently, since no reply could be addressed.
    if (!id) return;
    if (type == "run") return start(link, std::string(*id), std::move(message));
    // A cancel for an unknown id does nothing. cancel only signals, and the entry stays until the
    // turn's coroutine ends.
    if (auto it = turns_.find(std::string(*id)); it != turns_.end()) it->second->cancel();
}

void TurnHost::refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view type,
                                const std::string& id, const std::string& problem) {
    // Only `run` is answered; an unreadable `run_cancel` is dropped.
    if (type != "run") return;
    const std::string text =
        options_.turn ? std::string(texts::kInvalidTurn) + problem : std::string(texts::kNoRunner);
    link->send(protocol::makeRunEvent(id, protocol::turnError(cutText(text, kTurnErrorCut))));
}

asio::awaitable<void> TurnHost::announce(protocol::HelloInfo& hello) {
    std::vector<protocol::HelloCli> clis;
    if (options_.detect) {
        try {
            clis = co_await options_.detect();
        } catch (const std::exception&) {
            // Announcement still succeeds, with an empty CLI list.
            clis.clear();  // a failed detection counts as no CLI
        }
    }
    hello.runner = protocol::HelloInfo::Runner{std::move(clis), options_.workRoot};
}

void TurnHost::start(const std::shared_ptr<PanelLink>& link, const std::string& id, json::value message) {
    auto refuse = [&](std::string text) {
        link->send(protocol::makeRunEvent(id, protocol::turnError(text)));
    };
    if (!options_.turn) return refuse(std::string(texts::kNoRunner));
    auto checked = protocol::validatePanelMessage(std::move(message));
    if (!checked) return refuse(std::string(texts::kInvalidTurn) + checked.problem().message);
    if (hub_->paused()) return refuse(std::string(texts::kPausedTurn));
    if (turns_.count(id)) return refuse(std::string(texts::kTurnRunning));
    if (static_cast<int>(turns_.size()) >= options_.maxTurns) return refuse(std::string(texts::kBusy));

    json::value body = std::move(checked.value().get_object()["body"]);
    const auto& b = body.get_object();
    hub_->activity(texts::turnActivity(common::stringMember(b, "agentId").value_or(""),
                                       common::stringMember(b, "cli").value_or("agy")));

    auto turn = std::make_shared<RunningWork>();
    // Registered before spawning, so a cancel that arrives before the coroutine starts still finds
    // the turn.
    turns_[id] = turn;
    TurnEventSink sink;
    // The sinks hold the link by shared pointer and the id by copy, which keeps the link alive
    // while the turn runs.
    sink.event = [link, id](json::value event) { link->send(protocol::makeRunEvent(id, std::move(event))); };
    sink.output = [link, id](OutputStream stream, std::string text) {
        // Output goes through the text path, with no JSON value built per chunk.
        link->sendText(protocol::runEventOutputText(id, stream == OutputStream::Stderr, text));
    };
    TurnContext context{options_.workRoot, hub_->level, turn->signal(),
                        [link]() { return link->writable(); }};
    auto run = [self = shared_from_this(), id, turn, body = std::move(body), sink,
                context]() mutable -> asio::awaitable<void> {
        common::Status status = common::fail("tur başlatılamadı");
        try {
            status = co_await self->options_.turn(std::move(body), sink, std::move(context));
        } catch (const std::exception& e) {
            status = common::fail(e.what());
        }
        // A failing status is reported as a turn error, cut to kTurnErrorCut characters.
        if (!status) sink.event(protocol::turnError(cutText(status.message(), kTurnErrorCut)));
        // The pointer comparison leaves alone any entry under this id that is not this turn's.
        if (auto it = self->turns_.find(id); it != self->turns_.end() && it->second == turn)
            self->turns_.erase(it);
        // The turn is marked settled only after it leaves the registry, so settled() waiters never
        // see a settled turn still listed.
        turn->markSettled();
    };
    asio::co_spawn(hub_->executor, std::move(run), asio::detached);  // the frame owns the captures
}

void TurnHost::endAll(EndCause) {
    // Turns leave the registry themselves once their processes have ended.
    for (auto& [id, turn] : turns_) turn->cancel();
}

asio::awaitable<void> TurnHost::settled() {
    // `self` keeps the host alive across the wait. The snapshot copy is needed because turns erase
    // themselves from `turns_` while it is awaited.
    auto self = shared_from_this();
    std::vector<std::shared_ptr<RunningWork>> pending;
    for (auto& [id, turn] : turns_) pending.push_back(turn);
    co_await allSettled(std::move(pending));
}

}  // namespace velkarin::node_core

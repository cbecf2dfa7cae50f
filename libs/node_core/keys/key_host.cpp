/*
 * Connects the `keys` message type of a panel link to the key service. receive answers paused or
 * malformed calls at once with an error; otherwise it validates the call and spawns serve on the
 * hub's executor, which runs the operation and sends the answer. The host owns the service and the
 * periodic reports, and the reports use the same service instance. Each hello that announces the
 * runner starts the reports on that link, and endAll stops them.
 */
#include "key_host.hpp"

#include "key_texts.hpp"
#include "velkarin/protocol/key_calls.hpp"

namespace velkarin::node_core::keys {

namespace {
//! Failure texts of key calls are cut to this many characters.
constexpr size_t kKeysErrorCut = 500;

// Every error answer is cut to kKeysErrorCut characters before it is sent.
void answerError(PanelLink& link, const std::string& id, std::string_view message) {
    link.send(protocol::makeResultError(id, protocol::cutText(message, kKeysErrorCut)));
}
}  // namespace

// The reports share the service created here, so calls and periodic checks go through the same
// store lock.
KeyHost::KeyHost(std::shared_ptr<HubContext> hub, std::shared_ptr<common::WorkerPool> pool,
                 KeyHostOptions options)
    : hub_(std::move(hub)),
      service_(std::make_shared<KeyService>(
          KeyServiceOptions{std::move(options.store), std::move(options.check), std::move(pool)})),
      reports_(std::make_shared<KeyReports>(hub_->executor, service_, options.times)) {}

void KeyHost::receive(const std::shared_ptr<PanelLink>& link, std::string_view, json::value message) {
    const auto* idValue = message.get_object().if_contains("id");
    if (!idValue || !idValue->is_string()) return;  // nothing to answer to
    const std::string id(idValue->get_string());
    // The paused check comes before validation, so while paused even a malformed call gets the
    // paused text.
    if (hub_->paused()) return answerError(*link, id, texts::kPausedKeys);
    auto checked = protocol::validateKeyCall(std::move(message));
    if (!checked) return answerError(*link, id, std::string(texts::kInvalidKeys) + checked.problem().message);
    // The call runs detached and receive returns at once, so several calls on a link may be in
    // progress together.
    asio::co_spawn(hub_->executor, serve(link, id, std::move(checked.value().get_object())), asio::detached);
}

void KeyHost::refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view,
                               const std::string& id, const std::string& problem) {
    if (hub_->paused()) return answerError(*link, id, texts::kPausedKeys);
    answerError(*link, id, std::string(texts::kInvalidKeys) + problem);
}

asio::awaitable<void> KeyHost::serve(std::shared_ptr<PanelLink> link, std::string id, json::object call) {
    // The shared pointer to itself keeps the host alive until this detached coroutine finishes.
    auto self = shared_from_this();
    const std::string op(common::stringMember(call, "op").value_or(""));
    // Starts as a failure so the variable always holds a result; an exception from the service
    // becomes a failure carrying its message.
    common::Result<json::object> outcome = common::fail(std::string(texts::kKeysUnfinished));
    try {
        outcome = co_await service_->executeKeys(std::move(call));
    } catch (const std::exception& e) {
        outcome = common::fail(e.what());
    }
    if (!outcome) co_return answerError(*link, id, outcome.message());
    // Only successful ops reach this line; of these, `keys_list` and `keys_backup` leave the store
    // as it was.
    const bool changed = op != "keys_list" && op != "keys_backup";
    if (changed) {
        hub_->activity(texts::keysActivity(op));
        if (const auto* views = outcome->if_contains("keys"); views && views->is_array())
            link->send(protocol::makeApiKeys(views->get_array()));
    }
    link->send(protocol::makeResult(id, json::value(std::move(outcome).value())));
    if (changed && op != "keys_check") hub_->helloAgain(link);  // the `api` CLI may have changed
}

asio::awaitable<void> KeyHost::announce(protocol::HelloInfo& hello) {
    auto self = shared_from_this();
    // Without a runner there is no CLI list to extend, so the store is not read at all.
    if (!hello.runner) co_return;
    auto api = co_await service_->apiCli();
    hello.runner->clis.push_back(std::move(api));
}

void KeyHost::helloSent(const std::shared_ptr<PanelLink>& link, const protocol::HelloInfo& hello) {
    if (!hello.runner) return;  // a hello without the runner starts no periodic report
    // The paused hook asks the hub on every call, so a pause takes effect between reports without
    // restarting them.
    reports_->start({sendVia(link), openCheck(link), [hub = hub_] { return hub->paused(); }});
}

void KeyHost::endAll(EndCause) {
    reports_->stop();
}

}  // namespace velkarin::node_core::keys

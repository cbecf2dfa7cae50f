#pragma once
// The shape every capability of the node takes under the connection client (the hub).
//
// A capability (turns, terminal, verification, keys, quota, and later mirror, bots) is one object
// of its own folder. The client owns it, tells it which message types it serves, hands it each
// such message together with the connection it came on, asks it for its part of the hello, and
// tells it about level changes, lost connections and the node stopping. Everything else (its
// registry of running work, its timers, its refusal texts) stays inside the capability.
//
// Everything runs on the node's one event loop; none of these calls blocks.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/protocol/builders.hpp"
#include "velkarin/protocol/levels.hpp"

namespace velkarin::node_core {

namespace json = common::json;

//! One connection to the panel as work started on it sees it. Answers and streams go to the link
//! their request came on; once it has closed, whatever is sent is dropped.
class PanelLink {
  public:
    virtual ~PanelLink();
    virtual void send(const json::value& message) = 0;
    //! A message already written as JSON text (large streams skip the JSON value).
    virtual void sendText(std::string text) = 0;
    //! Fires when the connection closes.
    virtual const common::AbortSignal& closed() const = 0;
    //! Completes at once while the outgoing queue is below its high mark, else once it has drained
    //! to its low mark or the connection has closed. Producers of large output await it before
    //! reading more, so a slow panel slows them down instead of growing the node's memory.
    virtual asio::awaitable<void> writable() = 0;
};

//! For periodic reports, which must not keep a connection alive: sends through `link` while it lives.
std::function<void(json::value)> sendVia(std::weak_ptr<PanelLink> link);
//! Whether `link` still lives and has not closed.
std::function<bool()> openCheck(std::weak_ptr<PanelLink> link);

//! What the hub shares with its capabilities. The client owns it and keeps it current; capabilities
//! hold it for as long as they or their running work live.
struct HubContext {
    asio::any_io_executor executor;
    //! The user has paused agents on this machine.
    std::function<bool()> paused = [] { return false; };
    //! Reports one activity line to the host.
    std::function<void(const std::string&)> activity = [](const std::string&) {};
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;  //!< last granted by the panel
    bool hardFloor = true;
    //! Sends the hello again on `link` when it is still the current connection (after a change
    //! that the hello shows, e.g. the keys behind the `api` CLI).
    std::function<void(const std::shared_ptr<PanelLink>&)> helloAgain =
        [](const std::shared_ptr<PanelLink>&) {};
};

//! Why the hub ends all running work.
enum class EndCause {
    ConnectionLost,  //!< the connection closed; the next one starts from nothing
    NodeStopping,    //!< stop() or shutdown()
};

class Capability {
  public:
    virtual ~Capability();

    //! Whether panel messages of type `type` (their `t`) are this capability's.
    virtual bool serves(std::string_view type) const = 0;
    //! One such message (a JSON object, not yet validated), received on `link`.
    virtual void receive(const std::shared_ptr<PanelLink>& link, std::string_view type,
                         json::value message) = 0;
    //! A message of a type it serves whose text was too deep or too dense to read: `id` is its
    //! request id as read from the text's top level, `problem` says why it could not be read.
    //! Answers as validation would have refused it; by default there is no answer.
    virtual void refuseUnreadable(const std::shared_ptr<PanelLink>& /*link*/, std::string_view /*type*/,
                                  const std::string& /*id*/, const std::string& /*problem*/) {}
    //! Adds this capability's members to the hello of a new connection (may wait, e.g. to detect
    //! installed programs).
    virtual asio::awaitable<void> announce(protocol::HelloInfo& /*hello*/) { co_return; }
    //! `hello` went out on `link` (a new connection, or the same one again after a change);
    //! periodic reports of the connection start (again) here.
    virtual void helloSent(const std::shared_ptr<PanelLink>& /*link*/, const protocol::HelloInfo& /*hello*/) {
    }
    //! The panel granted a level (`welcome` or `config`); the context already holds it.
    virtual void levelChanged() {}
    //! Cancels or closes everything running.
    virtual void endAll(EndCause /*cause*/) {}
    //! Completes once everything it started has settled (processes ended, files removed).
    virtual asio::awaitable<void> settled() { co_return; }
};

}  // namespace velkarin::node_core

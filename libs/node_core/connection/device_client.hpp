#pragma once
// DeviceClient: the hub of the device node. It keeps one WebSocket to the panel, announces the
// machine in a hello, follows the permission level the panel grants, reports connection states,
// reconnects with back-off (1 s doubling to 60 s, reset by a successful open; none after the panel
// refuses the device) and dispatches every panel message after its admission checks.
//
// Everything runs on one event loop. Work started by a connection belongs to it: its answers go
// only on that connection, and its loss cancels all of it. Each `call`, `mirror`, `keys`, `verify`
// and `term_dirs` gets exactly one `result`, each `run` a stream ending in one terminal event, each
// `bot_run` exactly one `exit`, each `term_open` that cannot be served a `term_exit`.
//
// The shape of the hub: each capability (turns, terminal, verification, keys, quota; mirror, bots
// as they arrive) is a `Capability` object of its own folder (capability/capability.hpp), built
// here from its option when the host gives one and kept in `capabilities_`. The client:
//   - hands every message whose `t` a capability `serves` to it, with the connection (a
//     `PanelLink`) it came on; the capability validates, admits, runs and answers it;
//   - lets each capability `announce` its part of the hello, in order;
//   - keeps the level and the pause predicate in the shared `HubContext` and calls `levelChanged`
//     on every `welcome` and `config`;
//   - calls `endAll` when the connection closes or the node stops, and awaits `settled` in
//     shutdown().
// A capability keeps its own registry, timers and texts; the client holds no per-capability state
// besides the owning pointer (kept for its counts). To add one: a folder with a Capability
// subclass, an option here, one line in the constructor. Requests of a capability the host did
// not configure get the refusal texts in device_client_texts.hpp.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/device_actions.hpp"
#include "bots/bot_host.hpp"
#include "capability/capability.hpp"
#include "keys/key_host.hpp"
#include "mirror/workspace_mirror.hpp"
#include "quota/quota_host.hpp"
#include "terminal/terminal_host.hpp"
#include "turns/turn_host.hpp"
#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/worker_pool.hpp"
#include "velkarin/protocol/builders.hpp"
#include "velkarin/protocol/levels.hpp"
#include "verify/verify_host.hpp"
#include "ws_connection.hpp"

namespace velkarin::node_core {

inline constexpr int MAX_BACKOFF_MS = 60000;
inline constexpr int kFirstBackoffMs = 1000;
inline constexpr int kUnauthorizedCloseCode = 4001;
inline constexpr int BOT_MAX_CONCURRENT_PER_NODE = 2;
//! Error texts are cut to these many characters before they are sent.
inline constexpr size_t kErrorCutLong = 2000;  //!< bot runs, device actions, mirror
inline constexpr size_t kErrorCutShort = 500;  //!< keys, verification, terminal folder list
inline constexpr size_t kErrorCutActivity = 80;
//! Outgoing bytes queued on a connection above which streaming work (turns, shells) stops reading
//! its processes' output, and the level to which the queue must fall before it reads again.
inline constexpr size_t kSendQueueHighWater = 4u << 20;
inline constexpr size_t kSendQueueLowWater = 1u << 20;

struct ConnectionState {
    std::string status{};    //!< "connecting", "online", "offline" or "unauthorized"
    std::string deviceId{};  //!< online only; empty after a `config`
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;
    bool hardFloor = true;
    int retryInMs = 0;  //!< offline only
};

struct HelloFixed {
    std::string name;
    std::string platform;
    std::string arch;
    std::string version;
};

struct DeviceClientOptions {
    std::string panelUrl;
    std::string token;
    HelloFixed hello;
    SocketFactory socket;
    std::string home;
    //! The environment of the commands the node runs for the panel (verification steps, shells);
    //! this process's own when empty.
    common::EnvMap env;
    std::function<bool()> paused = [] { return false; };
    std::optional<RunnerOptions> runner;
    std::optional<BotHostOptions> bots;       //!< its run work root defaults to the runner's
    std::optional<TerminalOptions> terminal;  //!< its work root defaults to the runner's
    std::optional<keys::KeyHostOptions> keys;
    //! Plan-quota reports of the announced CLIs; they run only with a runner.
    std::optional<quota::QuotaHostOptions> quota;
    //! Runs blocking work (mirror files, folder walks, key store files, scrypt) off the event
    //! loop; the client makes a small pool when none is given.
    std::shared_ptr<common::WorkerPool> workers;
    DeviceActionFunction deviceAction;
    std::function<void(const ConnectionState&)> onState;
    std::function<void(const std::string&)> onActivity;
};

//! The wait before reconnecting after `attempt` failed attempts in a row (counting from 0): 1 s
//! doubling, at most MAX_BACKOFF_MS, with no jitter.
int reconnectDelayMs(int attempt);

//! The WebSocket address of the panel origin: "/api/devices/ws" on it, http → ws, else wss.
common::Result<std::string> deviceWsUrl(const std::string& panelUrl);

class DeviceClient : public std::enable_shared_from_this<DeviceClient> {
  public:
    static std::shared_ptr<DeviceClient> create(asio::any_io_executor executor, DeviceClientOptions options);
    ~DeviceClient();

    //! Clears the stopped mark and connects.
    void start();
    //! Stops reconnecting, cancels all work, closes the socket with 1000 "kullanıcı kapattı".
    void stop();
    //! Stops, then completes once every running turn has settled (processes ended, files removed).
    asio::awaitable<void> shutdown();

    //! For hosts whose terminal permission or pause can change while running: closes the shells
    //! that may no longer stay open, then sends `term_caps` on the current connection.
    void terminalChanged();

    size_t runningTurns() const { return turns_ ? turns_->running() : 0; }
    size_t runningBots() const { return bots_ ? bots_->running() : 0; }
    size_t openTerminals() const { return terminal_ ? terminal_->count() : 0; }
    protocol::DeviceLevel level() const { return hub_->level; }
    bool hardFloor() const { return hub_->hardFloor; }

  private:
    struct Connection;

    DeviceClient(asio::any_io_executor executor, DeviceClientOptions options);

    void connect();
    void onOpen(const std::shared_ptr<Connection>& conn);
    void onClose(const std::shared_ptr<Connection>& conn, int code);
    void onMessage(const std::shared_ptr<Connection>& conn, std::string_view text);
    //! Answers a request whose text was too deep or too dense to read with its validation refusal.
    void refuseUnreadable(const std::shared_ptr<Connection>& conn, std::string_view text,
                          common::JsonRefusal why);
    void report(ConnectionState state);
    void activity(const std::string& line);
    void endAll(EndCause cause);
    asio::awaitable<void> sendHello(std::shared_ptr<Connection> conn);

    void applyLevel(const json::object& message, std::string deviceId);
    //! Answers a request whose capability this node does not have.
    void unserved(const std::shared_ptr<Connection>& conn, const std::string& type, json::value message);
    void handleCall(const std::shared_ptr<Connection>& conn, const std::string& id, json::value message);
    void handleBotRun(const std::shared_ptr<Connection>& conn, const std::string& runId);
    void answer(const std::shared_ptr<Connection>& conn, const std::string& id,
                common::Result<json::value> outcome, size_t errorCut);

    asio::any_io_executor executor_;
    DeviceClientOptions options_;
    std::string wsUrl_;
    std::shared_ptr<Connection> current_;
    int attempt_ = 0;
    bool stopped_ = true;
    asio::steady_timer reconnectTimer_;
    std::shared_ptr<HubContext> hub_;
    std::vector<std::shared_ptr<Capability>> capabilities_;  //!< in hello order
    std::shared_ptr<TurnHost> turns_;
    std::shared_ptr<TerminalHost> terminal_;
    std::shared_ptr<BotHost> bots_;
};

}  // namespace velkarin::node_core

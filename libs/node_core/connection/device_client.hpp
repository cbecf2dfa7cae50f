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
// Capabilities the host does not configure are neither announced nor served; their requests get
// the refusal texts in device_client_texts.hpp.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/device_actions.hpp"
#include "mirror/execute_mirror.hpp"
#include "turns/turn_events.hpp"
#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"
#include "velkarin/common/worker_pool.hpp"
#include "velkarin/protocol/builders.hpp"
#include "velkarin/protocol/levels.hpp"
#include "ws_connection.hpp"

namespace velkarin::node_core {

namespace json = common::json;

inline constexpr int DEFAULT_MAX_TURNS = 2;
inline constexpr int MAX_BACKOFF_MS = 60000;
inline constexpr int kFirstBackoffMs = 1000;
inline constexpr int kUnauthorizedCloseCode = 4001;
inline constexpr int BOT_MAX_CONCURRENT_PER_NODE = 2;
inline constexpr int CLI_QUOTA_TICK_MS = 600000;
inline constexpr int kFirstKeyCheckMs = 60000;
inline constexpr int KEYS_CHECK_TICK_MS = 900000;
//! Error texts are cut to these many characters before they are sent.
inline constexpr size_t kErrorCutLong = 2000;  //!< turns, bot runs, device actions, mirror
inline constexpr size_t kErrorCutShort = 500;  //!< keys, verification, terminal folder list
inline constexpr size_t kErrorCutActivity = 80;
//! Outgoing bytes queued on a connection above which turns stop reading their CLIs' output, and
//! the level to which the queue must fall before they read again.
inline constexpr size_t kSendQueueHighWater = 4u << 20;
inline constexpr size_t kSendQueueLowWater = 1u << 20;

struct ConnectionState {
    std::string status{};    //!< "connecting", "online", "offline" or "unauthorized"
    std::string deviceId{};  //!< online only; empty after a `config`
    protocol::DeviceLevel level = protocol::DeviceLevel::Read;
    bool hardFloor = true;
    int retryInMs = 0;  //!< offline only
};

//! What a turn is started with besides its body.
struct TurnContext {
    std::string workRoot;
    protocol::DeviceLevel level;  //!< the level when the turn started; later changes do not reach it
    common::AbortSignal cancel;
    //! Completes when the turn's connection can take more output (its send queue is below the high
    //! mark, or it has closed); a turn awaits it before reading more of its CLI's output.
    std::function<asio::awaitable<void>()> writable;
};

//! Runs one turn to its end: streams events through the sink and finishes after its processes have
//! ended and its temporary files are gone. A failure is reported by the client as one `error` event.
using TurnFunction =
    std::function<asio::awaitable<common::Status>(json::value body, TurnEventSink sink, TurnContext context)>;

struct RunnerOptions {
    std::string workRoot;
    int maxTurns = DEFAULT_MAX_TURNS;
    //! Lists the installed agent CLIs (before every hello); a failure counts as none.
    std::function<asio::awaitable<std::vector<protocol::HelloCli>>()> detect;
    TurnFunction turn;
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
    std::function<bool()> paused = [] { return false; };
    std::optional<RunnerOptions> runner;
    DeviceActionFunction deviceAction;
    //! Threads for blocking work (mirror files); the client makes a small pool when none is given.
    std::shared_ptr<common::WorkerPool> workers;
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

    size_t runningTurns() const { return turns_.size(); }
    protocol::DeviceLevel level() const { return level_; }
    bool hardFloor() const { return hardFloor_; }

  private:
    struct Connection;
    struct Turn;

    DeviceClient(asio::any_io_executor executor, DeviceClientOptions options);

    void connect();
    void onOpen(const std::shared_ptr<Connection>& conn);
    void onClose(const std::shared_ptr<Connection>& conn, int code);
    void onMessage(const std::shared_ptr<Connection>& conn, std::string text);
    void report(ConnectionState state);
    void activity(const std::string& line);
    void cancelConnectionWork();
    asio::awaitable<void> sendHello(std::shared_ptr<Connection> conn);

    void applyLevel(const json::object& message, std::string deviceId);
    void startTurn(const std::shared_ptr<Connection>& conn, const std::string& id, json::value message);
    void cancelTurn(const std::string& id);
    void handleCall(const std::shared_ptr<Connection>& conn, const std::string& id, json::value message);
    void handleBotRun(const std::shared_ptr<Connection>& conn, const std::string& runId);
    void handleMirror(const std::shared_ptr<Connection>& conn, const std::string& id, json::value message);
    void answer(const std::shared_ptr<Connection>& conn, const std::string& id,
                common::Result<json::value> outcome, size_t errorCut);
    void handleKeys(const std::shared_ptr<Connection>& conn, const std::string& id);
    void handleVerify(const std::shared_ptr<Connection>& conn, const std::string& id, json::value message);
    void handleTerminal(const std::shared_ptr<Connection>& conn, json::value message);

    asio::any_io_executor executor_;
    DeviceClientOptions options_;
    std::string wsUrl_;
    std::shared_ptr<Connection> current_;
    protocol::DeviceLevel level_ = protocol::DeviceLevel::Read;
    bool hardFloor_ = true;
    int attempt_ = 0;
    bool stopped_ = true;
    asio::steady_timer reconnectTimer_;
    std::map<std::string, std::shared_ptr<Turn>> turns_;
    std::unique_ptr<WorkspaceMirror> mirror_;
};

}  // namespace velkarin::node_core

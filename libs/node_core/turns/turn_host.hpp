#pragma once
// TurnHost: the turns capability of the connection client. It admits `run` requests (runner,
// body, pause, duplicate id, concurrency, in that order; each refusal is one `error` event), keeps
// the registry of running turns, cancels one on `run_cancel` and all of them when the connection
// closes or the node stops, and announces the runner (its CLIs and work root) in the hello.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capability/capability.hpp"
#include "capability/running_work.hpp"
#include "turn_events.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

inline constexpr int DEFAULT_MAX_TURNS = 2;
//! Characters a turn's failure text is cut to in its `error` event.
inline constexpr size_t kTurnErrorCut = 2000;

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
//! ended and its temporary files are gone. A failure is reported by the host as one `error` event.
using TurnFunction =
    std::function<asio::awaitable<common::Status>(json::value body, TurnEventSink sink, TurnContext context)>;

struct RunnerOptions {
    std::string workRoot;
    int maxTurns = DEFAULT_MAX_TURNS;
    //! Lists the installed agent CLIs (before every hello); a failure counts as none.
    std::function<asio::awaitable<std::vector<protocol::HelloCli>>()> detect;
    TurnFunction turn;
};

class TurnHost : public Capability, public std::enable_shared_from_this<TurnHost> {
  public:
    TurnHost(std::shared_ptr<HubContext> hub, RunnerOptions options);

    bool serves(std::string_view type) const override;
    void receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) override;
    void refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view type,
                          const std::string& id, const std::string& problem) override;
    asio::awaitable<void> announce(protocol::HelloInfo& hello) override;
    void endAll(EndCause cause) override;
    asio::awaitable<void> settled() override;

    size_t running() const { return turns_.size(); }

  private:
    void start(const std::shared_ptr<PanelLink>& link, const std::string& id, json::value message);

    std::shared_ptr<HubContext> hub_;
    RunnerOptions options_;
    std::map<std::string, std::shared_ptr<RunningWork>> turns_;
};

}  // namespace velkarin::node_core

#pragma once
// BotHost: the bots capability of the connection client. It admits `bot_run` requests (message,
// pause, side effects at level "read", same run id, concurrency, in that order; each refusal is an
// `error` event and an `exit` "failed" with `durationMs` 0), keeps the registry of running bot
// runs, cancels one on `bot_cancel` and all of them when the connection closes or the node stops,
// and announces {chromium, max} under `bots` in the hello.
//
// Every admitted run ends with exactly one `exit` on the connection it came on: events pass a gate
// that drops everything after the first `exit`; a failure thrown out of the run becomes an `error`
// (cut to 2000 characters), and a run that ended without `exit` gets one ("cancelled" when it was
// cancelled, else "failed", `durationMs` 0).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capability/capability.hpp"
#include "capability/running_work.hpp"
#include "run_bot.hpp"

namespace velkarin::node_core {

inline constexpr int kDefaultMaxBots = 2;
//! Characters a failure thrown out of a bot run is cut to in its `error` event.
inline constexpr size_t kBotErrorCut = 2000;

//! Completes when the run's connection can take more output.
using BotWritable = std::function<asio::awaitable<void>()>;
//! Runs one admitted bot (see runBot, which is the default).
using BotFunction = std::function<asio::awaitable<void>(json::value msg, BotEmit emit,
                                                        common::AbortSignal signal, BotWritable writable)>;

struct BotHostOptions {
    //! Whether the browser for bots is installed (before every hello); a failure counts as false.
    std::function<bool()> chromium = [] { return false; };
    int max = kDefaultMaxBots;
    //! Options of runBot; its `writable` is filled in per connection.
    RunBotOptions run;
    //! Replaces runBot (tests, other runners).
    BotFunction runner;
};

class BotHost : public Capability, public std::enable_shared_from_this<BotHost> {
  public:
    BotHost(std::shared_ptr<HubContext> hub, BotHostOptions options);

    bool serves(std::string_view type) const override { return type == "bot_run" || type == "bot_cancel"; }
    void receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) override;
    void refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view type,
                          const std::string& runId, const std::string& problem) override;
    asio::awaitable<void> announce(protocol::HelloInfo& hello) override;
    void endAll(EndCause cause) override;
    asio::awaitable<void> settled() override;

    size_t running() const { return runs_.size(); }

  private:
    void start(const std::shared_ptr<PanelLink>& link, const std::string& runId, json::value message);

    std::shared_ptr<HubContext> hub_;
    BotHostOptions options_;
    std::map<std::string, std::shared_ptr<RunningWork>> runs_;
};

}  // namespace velkarin::node_core

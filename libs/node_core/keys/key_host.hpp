#pragma once
// KeyHost: the API key capability of the connection client. It serves `keys` calls (refused while
// paused or when malformed; the device level does not apply: they are the panel user's own work),
// reports the keys' masked views in `api_keys`, announces the node's API harness as the `api` CLI
// of the hello, and runs the background check of the keys while a connection lasts.
//
// After a call that changes the store (every op but `keys_list` and `keys_backup`) it logs
// "anahtarlar · <op>", sends `api_keys` with the call's views, answers, and (unless the op was
// `keys_check`) asks the hub for a fresh hello, which restarts the reports.
#include <memory>

#include "capability/capability.hpp"
#include "key_reports.hpp"
#include "key_service.hpp"

namespace velkarin::node_core::keys {

struct KeyHostOptions {
    std::shared_ptr<FileKeyStore> store;
    KeyChecker check = checkKey;
    KeyReportTimes times{};
};

class KeyHost : public Capability, public std::enable_shared_from_this<KeyHost> {
  public:
    KeyHost(std::shared_ptr<HubContext> hub, std::shared_ptr<common::WorkerPool> pool,
            KeyHostOptions options);

    bool serves(std::string_view type) const override { return type == "keys"; }
    void receive(const std::shared_ptr<PanelLink>& link, std::string_view type, json::value message) override;
    void refuseUnreadable(const std::shared_ptr<PanelLink>& link, std::string_view type,
                          const std::string& id, const std::string& problem) override;
    //! Appends the `api` CLI to the runner's CLIs (without a runner the hello has no CLI list).
    asio::awaitable<void> announce(protocol::HelloInfo& hello) override;
    //! Starts the key reports of a hello that announced the runner.
    void helloSent(const std::shared_ptr<PanelLink>& link, const protocol::HelloInfo& hello) override;
    void endAll(EndCause cause) override;

    KeyService& service() { return *service_; }

  private:
    asio::awaitable<void> serve(std::shared_ptr<PanelLink> link, std::string id, json::object call);

    std::shared_ptr<HubContext> hub_;
    std::shared_ptr<KeyService> service_;
    std::shared_ptr<KeyReports> reports_;
};

}  // namespace velkarin::node_core::keys

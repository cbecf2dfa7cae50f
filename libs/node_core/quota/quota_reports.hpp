#pragma once
// The `cli_quota` reports of one connection: the quotas of the announced CLIs at once, then every
// `period`, sent only when there is at least one item and the connection is still current. A new
// start (a new hello) replaces the previous timer.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "cli_quota.hpp"

namespace velkarin::node_core::quota {

using QuotaReader = std::function<asio::awaitable<json::array>(std::vector<protocol::HelloCli> clis)>;

struct QuotaHooks {
    std::function<void(json::value message)> send;
    std::function<bool()> current;
};

class QuotaReports : public std::enable_shared_from_this<QuotaReports> {
  public:
    QuotaReports(asio::any_io_executor executor, QuotaReader reader,
                 std::chrono::milliseconds period = std::chrono::milliseconds(CLI_QUOTA_TICK_MS));

    void start(std::vector<protocol::HelloCli> clis, QuotaHooks hooks);
    void stop();

  private:
    asio::awaitable<void> run(uint64_t generation, std::vector<protocol::HelloCli> clis, QuotaHooks hooks,
                              std::shared_ptr<asio::steady_timer> timer);

    asio::any_io_executor executor_;
    QuotaReader reader_;
    std::chrono::milliseconds period_;
    uint64_t generation_ = 0;
    std::shared_ptr<asio::steady_timer> timer_;
};

//! The reader of the real CLIs' logins under `home` with the environment `env`, their files read on
//! `workers` (on the loop when null).
QuotaReader cliQuotaReader(std::filesystem::path home, common::EnvMap env,
                           std::shared_ptr<common::WorkerPool> workers);

}  // namespace velkarin::node_core::quota

#pragma once
// The periodic `api_keys` reports of one connection: the stored views at once, a check of every
// key `first` later, then one every `period`. A run is skipped while paused or once the
// connection is no longer current; starting again (a new hello) replaces the previous timer.
#include <chrono>
#include <functional>
#include <memory>

#include "key_service.hpp"

namespace velkarin::node_core::keys {

inline constexpr int KEYS_CHECK_TICK_MS = 900000;
inline constexpr int kFirstKeyCheckMs = 60000;

struct ReportHooks {
    std::function<void(json::value message)> send;
    std::function<bool()> current;  //!< the connection the reports started on is still the current one
    std::function<bool()> paused;
};

struct KeyReportTimes {
    std::chrono::milliseconds first{kFirstKeyCheckMs};
    std::chrono::milliseconds period{KEYS_CHECK_TICK_MS};
};

class KeyReports : public std::enable_shared_from_this<KeyReports> {
  public:
    KeyReports(asio::any_io_executor executor, std::shared_ptr<KeyService> service,
               KeyReportTimes times = {});

    void start(ReportHooks hooks);
    void stop();

  private:
    asio::awaitable<void> run(uint64_t generation, ReportHooks hooks,
                              std::shared_ptr<asio::steady_timer> timer);

    asio::any_io_executor executor_;
    std::shared_ptr<KeyService> service_;
    KeyReportTimes times_;
    uint64_t generation_ = 0;
    std::shared_ptr<asio::steady_timer> timer_;
};

}  // namespace velkarin::node_core::keys

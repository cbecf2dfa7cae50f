#pragma once
// A PanelLink for capability tests: it records every message sent on it and lets the test hold
// back output (`writable` waits while `blocked`), the way a slow panel does.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "capability/capability.hpp"

namespace velkarin::node_core {

class RecordingLink : public PanelLink {
  public:
    explicit RecordingLink(asio::any_io_executor executor)
        : gate_(executor, asio::steady_timer::time_point::max()) {}

    void send(const json::value& message) override { sent.push_back(message.as_object()); }
    void sendText(std::string text) override { sent.push_back(common::parseJson(text)->as_object()); }
    const common::AbortSignal& closed() const override { return lifetime.signal(); }
    asio::awaitable<void> writable() override {
        while (blocked) co_await gate_.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    void unblock() {
        blocked = false;
        gate_.cancel();
    }

    //! Messages of type `t` (and `id` when given).
    std::vector<json::object> of(std::string_view t, std::string_view id = {}) const {
        std::vector<json::object> out;
        for (const auto& m : sent)
            if (m.at("t").as_string() == t && (id.empty() || m.at("id").as_string() == id)) out.push_back(m);
        return out;
    }
    //! All `term_out` data of shell `id`, joined.
    std::string output(std::string_view id) const {
        std::string all;
        for (const auto& m : of("term_out", id)) all += m.at("data").as_string();
        return all;
    }

    std::vector<json::object> sent;
    common::AbortController lifetime;
    bool blocked = false;

  private:
    asio::steady_timer gate_;
};

//! Runs `io` until `done` holds or `limit` has passed; whether it holds.
inline bool runUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        io.restart();
        io.run_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace velkarin::node_core

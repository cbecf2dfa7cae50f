#pragma once
// A stream layer under the WebSocket that reads the head of the upgrade answer as it passes.
//
// The WebSocket handshake reads the whole HTTP answer, body included. A refusal whose body has no
// stated length, on a connection the server keeps open, has no end but the connection's: the
// handshake would wait for the whole opening limit and never learn the status. The gate notes the
// status as soon as the head is complete; when it is not 101 (switching protocols) every later
// read ends at once with end of file, so the handshake fails right away and the caller can ask
// the gate for the status. After a 101 the gate only passes bytes through.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "velkarin/common/asio.hpp"

namespace velkarin::node_core {

template <typename NextLayer>
class UpgradeHeadGate {
  public:
    using executor_type = typename NextLayer::executor_type;

    template <typename... Args>
    explicit UpgradeHeadGate(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    NextLayer& next_layer() noexcept { return next_; }
    const NextLayer& next_layer() const noexcept { return next_; }

    //! The status of the upgrade answer once its head has been read, else 0.
    unsigned status() const noexcept { return status_; }

    template <typename Buffers, typename Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return next_.async_write_some(buffers, std::forward<Token>(token));
    }

    template <typename Buffers, typename Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return asio::async_compose<Token, void(beast::error_code, std::size_t)>(
            ReadOp<Buffers>{this, buffers}, token, next_);
    }

  private:
    //! A head longer than this is left for the HTTP parser to refuse.
    static constexpr size_t kMaxHead = 16 * 1024;

    template <typename Buffers>
    struct ReadOp {
        UpgradeHeadGate* gate;
        Buffers buffers;
        enum { Start, Reading, Ending } step = Start;

        template <typename Self>
        void operator()(Self& self, beast::error_code ec = {}, std::size_t n = 0) {
            switch (step) {
                case Start: {
                    if (gate->refused_) {
                        step = Ending;  // completes from the loop, never inside the initiating call
                        return asio::post(gate->get_executor(), std::move(self));
                    }
                    step = Reading;
                    // The buffers are handed over from a copy: `self`, which holds them, moves.
                    const Buffers target = buffers;
                    return gate->next_.async_read_some(target, std::move(self));
                }
                case Reading:
                    if (!ec) gate->watch(buffers, n);
                    return self.complete(ec, n);
                case Ending:
                    return self.complete(asio::error::eof, 0);
            }
        }
    };

    template <typename Buffers>
    void watch(const Buffers& buffers, std::size_t n) {
        if (!watching_) return;
        for (auto it = asio::buffer_sequence_begin(buffers);
             n > 0 && it != asio::buffer_sequence_end(buffers); ++it) {
            const asio::const_buffer b(*it);
            const size_t take = std::min(n, b.size());
            head_.append(static_cast<const char*>(b.data()), take);
            n -= take;
        }
        if (head_.find("\r\n\r\n") == std::string::npos) {
            if (head_.size() > kMaxHead) stopWatching();
            return;
        }
        // "HTTP/1.1 101 Switching Protocols"
        const size_t space = head_.find(' ');
        if (space != std::string::npos && head_.size() >= space + 4) {
            unsigned code = 0;
            for (size_t i = space + 1; i < space + 4 && head_[i] >= '0' && head_[i] <= '9'; ++i)
                code = code * 10 + static_cast<unsigned>(head_[i] - '0');
            if (code >= 100 && code <= 999) status_ = code;
        }
        refused_ = status_ != 0 && status_ != 101;
        stopWatching();
    }

    void stopWatching() {
        watching_ = false;
        std::string().swap(head_);
    }

    NextLayer next_;
    std::string head_;
    bool watching_ = true;
    bool refused_ = false;
    unsigned status_ = 0;
};

//! Closing a WebSocket tears down the layer below the gate.
template <typename NextLayer>
void teardown(beast::role_type role, UpgradeHeadGate<NextLayer>& gate, beast::error_code& ec) {
    using beast::websocket::teardown;
    teardown(role, gate.next_layer(), ec);
}

template <typename NextLayer, typename Handler>
void async_teardown(beast::role_type role, UpgradeHeadGate<NextLayer>& gate, Handler&& handler) {
    using beast::websocket::async_teardown;
    async_teardown(role, gate.next_layer(), std::forward<Handler>(handler));
}

}  // namespace velkarin::node_core

#pragma once
// The TCP layer under each WebSocket of the bot browser's relay: writes can be gathered, so that a
// run of queued messages leaves in one system call instead of one call per message.
//
// Outside a batch, writes go straight to the socket. Between hold() and flush(), writes are copied
// into a buffer and complete at once; flush() sends what was gathered and returns when it is all
// written. Writes that the WebSocket makes on its own (pong, close reply) while a flush runs are
// gathered as well and sent by that flush, so that bytes never interleave on the socket; a
// teardown waits for a running flush to end. One flush at a time, started only by the relay side's
// single writer once its own writes have completed.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "velkarin/common/asio.hpp"

namespace velkarin::node_core {

class RelayTcpStream {
  public:
    using next_layer_type = beast::tcp_stream;
    using executor_type = beast::tcp_stream::executor_type;

    explicit RelayTcpStream(beast::tcp_stream stream)
        : next_(std::move(stream)), state_(std::make_shared<State>()) {}
    explicit RelayTcpStream(const asio::any_io_executor& executor)
        : next_(executor), state_(std::make_shared<State>()) {}

    next_layer_type& next_layer() { return next_; }
    const next_layer_type& next_layer() const { return next_; }
    executor_type get_executor() { return next_.get_executor(); }

    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return next_.async_read_some(buffers, std::forward<Token>(token));
    }

    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return asio::async_initiate<Token, void(boost::system::error_code, size_t)>(
            [this](auto handler, const Buffers& data) {
                if (!state_->holding && !state_->flushing) {
                    next_.async_write_some(data, std::move(handler));
                    return;
                }
                const size_t size = asio::buffer_size(data);
                const size_t at = state_->filling.size();
                state_->filling.resize(at + size);
                asio::buffer_copy(asio::buffer(state_->filling.data() + at, size), data);
                asio::post(next_.get_executor(),
                           asio::append(std::move(handler), boost::system::error_code{}, size));
            },
            token, buffers);
    }

    //! From now on writes are gathered until flush().
    void hold() { state_->holding = true; }
    //! Bytes gathered and not yet sent.
    size_t heldBytes() const { return state_->filling.size(); }

    //! Sends everything gathered (also what arrives meanwhile) and ends the batch.
    asio::awaitable<boost::system::error_code> flush() {
        auto state = state_;
        state->holding = false;
        state->flushing = true;
        boost::system::error_code ec;
        while (!ec && !state->filling.empty()) {
            std::swap(state->filling, state->sending);
            std::tie(ec, std::ignore) = co_await asio::async_write(next_, asio::buffer(state->sending),
                                                                   asio::as_tuple(asio::use_awaitable));
            state->sending.clear();
        }
        state->filling.clear();
        state->flushing = false;
        if (auto waiting = std::exchange(state->onIdle, nullptr)) waiting();
        co_return ec;
    }

    //! Runs `then` once no flush is running (at once when none is).
    void whenIdle(std::function<void()> then) {
        if (!state_->flushing) return then();
        state_->onIdle = std::move(then);
    }

  private:
    // Held by pointer: the WebSocket takes the stream by move, and what a batch gathered stays put
    // wherever the stream object goes.
    struct State {
        std::string filling;  //!< gathered bytes not yet being sent
        std::string sending;  //!< the bytes of the write in progress
        bool holding = false;
        bool flushing = false;
        std::function<void()> onIdle;
    };

    beast::tcp_stream next_;
    std::shared_ptr<State> state_;
};

// The WebSocket's closing handshake ends with a teardown of the layer below: after a running flush,
// so that a close reply gathered by it is sent first.
template <class Handler>
void async_teardown(beast::role_type role, RelayTcpStream& stream, Handler&& handler) {
    auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
    stream.whenIdle([role, &stream, held] {
        using beast::websocket::async_teardown;
        async_teardown(role, stream.next_layer(), std::move(*held));
    });
}

inline void teardown(beast::role_type role, RelayTcpStream& stream, boost::system::error_code& ec) {
    using beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

}  // namespace velkarin::node_core

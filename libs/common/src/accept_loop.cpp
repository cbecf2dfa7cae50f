/*
 * Accepts connections until `closed()` reports true, handing each socket to `admit`; a failed
 * accept waits 100 ms and tries again.
 */
#include "velkarin/common/accept_loop.hpp"

#include <chrono>

namespace velkarin::common {

asio::awaitable<void> acceptEach(tcp::acceptor& acceptor, std::function<bool()> closed,
                                 std::function<void(tcp::socket)> admit) {
    while (!closed()) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        // Checked again after the wait, so a socket arriving as the server closes is dropped
        // rather than admitted.
        if (closed()) break;
        if (ec) {
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        admit(std::move(socket));
    }
}

}  // namespace velkarin::common

#pragma once
// Time limits for the benchmarks' waits on their peers: a peer that never comes must end the
// benchmark with a clear error, not hang it.
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "velkarin/common/asio.hpp"

namespace velkarin::bench {

namespace detail {
// Keeps the outcome of `op` (its value or its exception) and ends normally either way: in a race
// of awaitable operators only a side that ends normally ends the race, so a failure would otherwise
// wait for the deadline.
template <typename T, typename Slot>
asio::awaitable<void> settle(asio::awaitable<T> op, std::optional<Slot>& value, std::exception_ptr& failure) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(op);
            value.emplace();
        } else {
            value.emplace(co_await std::move(op));
        }
    } catch (...) {
        failure = std::current_exception();
    }
}
}  // namespace detail

//! Runs `op`, throwing std::runtime_error naming `what` when it takes longer than `limit`.
template <typename T>
asio::awaitable<T> withinTime(asio::awaitable<T> op, std::chrono::seconds limit, std::string what) {
    using namespace asio::experimental::awaitable_operators;
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr failure;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto first =
        co_await (detail::settle(std::move(op), value, failure) || timer.async_wait(asio::use_awaitable));
    if (first.index() == 1)
        throw std::runtime_error(what + " took more than " + std::to_string(limit.count()) + " s");
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
}

}  // namespace velkarin::bench

#pragma once
// Helpers of the key store tests: running coroutines to their end and making key records.
#include <string>

#include "keys/key_service.hpp"
#include "test_support.hpp"

namespace velkarin::node_core::keys {

//! Runs `a` on `io` until it completes.
template <typename T>
T runOn(asio::io_context& io, asio::awaitable<T> a) {
    std::optional<T> out;
    std::exception_ptr error;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            try {
                out.emplace(co_await std::move(a));
            } catch (...) {
                error = std::current_exception();
            }
        },
        asio::detached);
    io.restart();
    io.run();
    if (error) std::rethrow_exception(error);
    return std::move(*out);
}

inline json::object record(const std::string& id, const std::string& provider, json::object fields,
                           json::value check = nullptr) {
    return json::object{{"id", id},         {"provider", provider},       {"label", id},
                        {"fields", fields}, {"createdAt", 1700000000000}, {"check", check}};
}

inline json::object call(std::string op, json::object members = {}) {
    members["op"] = std::move(op);
    return members;
}

//! A check view with `status`.
inline json::object checked(const std::string& status, int64_t at = 1) {
    return json::object{{"at", at}, {"status", status}};
}

}  // namespace velkarin::node_core::keys

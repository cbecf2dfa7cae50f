#pragma once
// Running mirror calls against real folders in tests.
#include <string>

#include "mirror/execute_mirror.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core::test_support {

//! Runs one mirror call (given as JSON text) on a fresh loop and returns its outcome.
inline common::Result<json::value> runMirror(common::WorkerPool& pool, const json::value& call,
                                             MirrorHost host = {"/nonexistent-home", {}, "linux"}) {
    asio::io_context io;
    std::optional<common::Result<json::value>> outcome;
    std::exception_ptr failure;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            outcome.emplace(co_await executeMirror(call, pool, std::move(host)));
        },
        [&](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*outcome);
}

}  // namespace velkarin::node_core::test_support

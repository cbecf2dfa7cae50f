#pragma once
// Helpers for the device action tests: a home folder in a temp folder, running one action to its
// end on a local event loop, and watching a process group through /proc.
#include <dirent.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "actions/device_actions.hpp"
#include "process_support.hpp"
#include "test_support.hpp"
#include "velkarin/common/asio.hpp"

namespace velkarin::node_core::test_support {

//! U+FFFD, which stands for bytes that are not UTF-8.
inline const std::string kReplacement = "\xEF\xBF\xBD";

using velkarin::testing::TempDir;
using Outcome = common::Result<json::value>;

//! Runs the action on a fresh io_context until the loop has no work left (so nothing the action
//! started outlives it), rethrowing whatever the coroutine threw.
inline Outcome runAction(const DeviceActionContext& context, std::string action, json::object params) {
    asio::io_context io;
    std::optional<Outcome> outcome;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            outcome = co_await executeDeviceAction(std::move(action), std::move(params), context);
        },
        [](std::exception_ptr e) {
            if (e) std::rethrow_exception(e);
        });
    io.run();
    return std::move(*outcome);
}

//! A test whose home folder is a fresh temp folder, with the test's own environment.
class DeviceActionTest : public ::testing::Test {
  protected:
    TempDir home;
    DeviceActionContext context{home.path(), common::currentEnvironment(), {}, {}, {}};

    Outcome run(std::string action, json::object params) {
        return runAction(context, std::move(action), std::move(params));
    }
    //! The data of an action that must succeed.
    json::object ok(std::string action, json::object params) {
        auto outcome = run(std::move(action), std::move(params));
        if (!outcome) ADD_FAILURE() << "action failed: " << outcome.message();
        return outcome ? outcome->as_object() : json::object();
    }
    //! The message of an action that must fail.
    std::string error(std::string action, json::object params) {
        auto outcome = run(std::move(action), std::move(params));
        if (outcome) ADD_FAILURE() << "action succeeded: " << common::stringifyJson(*outcome);
        return outcome ? std::string() : outcome.message();
    }
    std::string at(const std::string& name) const { return (home.path() / name).string(); }
};

}  // namespace velkarin::node_core::test_support

#pragma once
// A device node running `velkarin-node run` against a devpanel, with its own settings folder.
#include <memory>
#include <optional>
#include <string>

#include "background_process.hpp"
#include "devpanel_fixture.hpp"
#include "test_support.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::testing {

class NodeAgainstDevpanel {
  public:
    static constexpr const char* kDeviceId = "dev_e2e";
    static constexpr const char* kToken = "token-e2e";

    explicit NodeAgainstDevpanel(std::vector<std::string> panelArgs = {}) : panel(std::move(panelArgs)) {
        panel.registerDevice(kToken, kDeviceId);
        home.write("cfg/node.json",
                   std::string(R"({"panelUrl":")") + panel.url() + R"(","deviceId":")" + kDeviceId +
                       R"(","token":")" + kToken + R"("})",
                   0600);
    }

    //! Starts `velkarin-node run` with `args`; stand-in CLIs written with `cli()` are on its PATH.
    //! `env` adds to (or, with nullopt, removes from) its environment.
    BackgroundProcess& start(std::vector<std::string> args = {},
                             std::map<std::string, std::optional<std::string>> env = {}) {
        args.insert(args.begin(), {builtProgram("velkarin-node"), "run"});
        for (const auto& [name, value] : extraEnv) env.emplace(name, value);
        // Each node gets a bridge port of its own; no desktop bridge unless a test gives one.
        env.emplace("VELKARIN_EXTENSION_BRIDGE_PORT", "0");
        env.emplace("VELKARIN_DESKTOP_BRIDGE_URL", std::nullopt);
        env.emplace("VELKARIN_DESKTOP_BRIDGE_TOKEN", std::nullopt);
        env["HOME"] = home.path().string();
        env["PATH"] = (home.path() / "bin").string() + ":/usr/bin:/bin";
        env["VELKARIN_NODE_CONFIG"] = (home.path() / "cfg/node.json").string();
        node = std::make_unique<BackgroundProcess>(args,
                                                   ProcessOptions{.env = std::move(env), .cwd = home.path()});
        return *node;
    }

    //! Writes an executable stand-in CLI `name`: it answers the version probe the node runs
    //! before every hello, and otherwise runs `script` (a shell script body).
    void cli(const std::string& name, const std::string& script) {
        home.write("bin/" + name, "#!/bin/sh\ncase \"$1\" in --version) echo 1.0.0; exit 0;; esac\n" + script,
                   0755);
    }

    //! The node's hello on its newest connection (waits for it).
    common::json::object hello(uint64_t after = 0) {
        auto got = panel.waitFor(kDeviceId, "hello", "", std::chrono::seconds(10), after);
        if (got.empty()) throw std::runtime_error("no hello; node output: " + node->out() + node->err());
        return got.back().message.as_object();
    }

    //! Sends `message` and waits for the answer of `type` carrying `id`.
    common::json::object request(const common::json::object& message, const std::string& type,
                                 const std::string& id) {
        panel.send(kDeviceId, message);
        auto got = panel.waitFor(kDeviceId, type, id);
        if (got.empty())
            throw std::runtime_error("no " + type + " for " + id + "; node output: " + node->out());
        return got.front().message.as_object();
    }

    DevpanelFixture panel;
    TempDir home;
    //! Variables the node gets besides HOME, PATH and its settings file.
    std::map<std::string, std::optional<std::string>> extraEnv;
    std::unique_ptr<BackgroundProcess> node;
};

inline constexpr const char* kDev = NodeAgainstDevpanel::kDeviceId;

//! A `call` message for a device action.
inline common::json::object call(const std::string& id, const std::string& action,
                                 common::json::object params,
                                 std::optional<std::string> approvalId = std::nullopt) {
    common::json::object m{{"t", "call"}, {"id", id}, {"action", action}, {"params", std::move(params)}};
    if (approvalId) m["approvalId"] = *approvalId;
    return m;
}

}  // namespace velkarin::testing

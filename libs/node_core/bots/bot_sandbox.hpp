#pragma once
// The bot browser of one run, assembled: the egress proxy for the run's sites, Chromium as an
// automation browser server behind that proxy, and the protocol relay in front of the server. The
// runner is given only the relay's address.
//
// The launch fails with "Chromium kurulu değil (...)" when no browser is configured or found. Once
// per node process it logs whether the managed browser policy files are there. If a step fails,
// what was opened before it is closed and the failure is returned; `close` of a started browser
// closes relay, server and proxy, in that order.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "chromium.hpp"
#include "private_address.hpp"
#include "run_bot.hpp"
#include "runtime_layout.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/worker_pool.hpp"

namespace velkarin::node_core {

inline constexpr std::string_view kNoBotChromium =
    "Chromium kurulu değil (bu düğümde bot çalıştırmak için önce Chromium kurulmalı)";
inline constexpr std::string_view kBotPolicyOn = "bot tarayici ilke katmani etkin";
inline constexpr std::string_view kBotPolicyOff = "bot tarayici ilke katmani yok";
inline constexpr std::string_view kBotPolicyHint =
    "deploy/node/install.sh ilke dosyasini yazar; suzgec ve vekil katmanlari yine etkin";

struct BotSandboxOptions {
    BotRuntimeLayout runtime;  //!< the Node.js, launcher and automation library that start the browser
    ChromiumSearch search;     //!< where to look when the run names no browser
    std::string platform;      //!< "linux", "darwin" or "win32"
    //! The managed policy files that exist (chromiumPolicyFiles), for the policy-layer line.
    std::function<std::vector<std::string>()> policyFiles;
    std::shared_ptr<common::WorkerPool> workers;  //!< the proxy's name lookups
    NameResolver resolver;                        //!< empty: the system resolver
    std::vector<std::string> extensionArgs;       //!< filtered with botExtensionArgs
    //! Writes one JSON log line (message and extra members).
    std::function<void(std::string_view message, common::json::object extra)> log;
};

//! The policy-layer log line's members for `files` on `platform`: nothing outside Linux when there
//! are no files.
std::optional<std::pair<std::string, common::json::object>> botPolicyLine(
    const std::string& platform, const std::vector<std::string>& files);

//! The launcher that runBot calls for each run.
BotLaunchFunction botSandboxLauncher(BotSandboxOptions options);

}  // namespace velkarin::node_core

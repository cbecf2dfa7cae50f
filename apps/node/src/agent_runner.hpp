#pragma once
// The runner the `run` command gives the connection client: installed CLIs detected before every
// hello (and logged as "CLI tarandı"), and turns prepared by the CLI drivers.
#include <functional>
#include <string>
#include <vector>

#include "agents/cli_detect.hpp"
#include "connection/device_client.hpp"
#include "keys/key_store.hpp"
#include "run_config.hpp"
#include "status_report.hpp"

namespace velkarin::node {

//! The runner for `config`; `logClis` receives the CLI lines of every detection. `api` turns take
//! their keys from `keyStore`, read on `workers`, which also do their tools' file work.
node_core::RunnerOptions makeRunner(const RunConfig& config,
                                    std::function<void(const std::vector<std::string>&)> logClis,
                                    std::shared_ptr<node_core::keys::FileKeyStore> keyStore,
                                    std::shared_ptr<common::WorkerPool> workers);

//! The status report's view of detected CLIs.
std::vector<CliLine> cliLines(const std::vector<node_core::DetectedCli>& clis);

//! Detects the installed CLIs on a private event loop (for `status`).
std::vector<node_core::DetectedCli> detectClisNow();

}  // namespace velkarin::node

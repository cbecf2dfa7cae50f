#pragma once
// The harness's run_command tool: one shell command in the working folder.
#include <chrono>
#include <filesystem>
#include <string>

#include "velkarin/common/abort_signal.hpp"
#include "velkarin/common/asio.hpp"
#include "velkarin/common/child_env.hpp"

namespace velkarin::node::harness {

//! How long a command may run before its process group is killed.
inline constexpr std::chrono::milliseconds COMMAND_LIMIT{120000};

//! Runs `/bin/sh -c <command>` in `workDir` with standard input closed, as the leader of its own
//! process group, with `env` minus the variables that load foreign code.
//! Standard output and standard error share one pipe, so the text keeps their arrival order; it is
//! collected while shorter than OUTPUT_MAX characters (the rest is read and dropped, so the command
//! never stalls on a full pipe). After `limit`, or when `signal` (may be null) fires, the group is
//! killed (killTree) and the command's end awaited.
//!
//! The output is the collected text cut to OUTPUT_MAX characters, a line break and
//! "[çıkış kodu <code>]" ("?" when a signal ended the shell), or "komut başlatılamadı: <message>".
asio::awaitable<std::string> runShellCommand(std::string command, std::filesystem::path workDir,
                                             common::EnvMap env, std::chrono::milliseconds limit,
                                             const common::AbortSignal* signal);

}  // namespace velkarin::node::harness

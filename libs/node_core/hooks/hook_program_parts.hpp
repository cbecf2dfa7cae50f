#pragma once
// Pieces of the hook program shared by its two source files.
#include <chrono>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::node_core::detail {

//! Everything readable from `fd` until its end; what was read so far when reading fails.
std::string readToEnd(int fd);

//! Everything readable from `fd` until its end, or nothing when it has not ended by `deadline`.
std::optional<std::string> readToEndBefore(int fd, std::chrono::steady_clock::time_point deadline);

//! Runs a "hookify" hook file whose parsed configuration is `config`; an error means the
//! configuration is not one the builder writes. Reports go to `err`; returns the exit status.
common::Result<int> runHookifyProgram(const common::json::object& config, std::span<const std::string> args,
                                      int stdinFd, std::ostream& err);

}  // namespace velkarin::node_core::detail

#pragma once
// The node's log: one JSON object per line on standard output, `at` (UTC, milliseconds, "Z")
// first, `msg` second, then the record's own fields in the order given.
#include <chrono>
#include <iosfwd>
#include <string>
#include <string_view>

#include "velkarin/common/json.hpp"

namespace velkarin::common {

//! "2026-01-02T03:04:05.678Z" for the given instant.
std::string isoTimestamp(std::chrono::system_clock::time_point at);

//! The record's text: {"at":…,"msg":…,…extra} without a line break.
std::string logRecord(std::string_view msg, const json::object& extra = {},
                      std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

//! Writes one record and a line break to `out` and flushes, so a supervisor sees it at once.
void writeLog(std::ostream& out, std::string_view msg, const json::object& extra = {});

}  // namespace velkarin::common

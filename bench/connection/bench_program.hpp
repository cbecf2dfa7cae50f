#pragma once
// The command line and the outer loop shared by the connection benchmarks.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::bench {

//! The programs under measurement (`--node PATH`: the device node, built alongside; `--nodejs PATH`:
//! Node.js) and named counts (`--trips 20000`).
struct BenchArgs {
    std::string node = VELKARIN_NODE_PROGRAM;
    std::string nodejs = "/usr/bin/node";
    std::map<std::string, long> numbers;  //!< preset with the defaults; only known names are accepted
};

//! Reads `argv` into `args`; an error names the first unknown or malformed argument.
[[nodiscard]] common::Status parseBenchArgs(int argc, char** argv, BenchArgs& args);

//! The middle value of `values` (the mean of the two middle ones for an even count).
double median(std::vector<double> values);

//! Runs `measure` on a fresh event loop until everything it started has ended. Returns the exit
//! status of the program: 0 when the target was met, 1 when it was missed, 2 when the measurement
//! failed (the reason goes to standard error after `name`).
int runMeasurement(const char* name, const std::function<asio::awaitable<bool>()>& measure);

}  // namespace velkarin::bench

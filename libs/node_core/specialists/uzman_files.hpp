#pragma once
// Reading the files that cards and sub-agent records live in. Both folders hold files written by
// others (the user, agy, the agents themselves), so a read never blocks on a FIFO or device and
// never grows without bound.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::node_core::detail {

//! The whole content of the regular file at `path` (symbolic links followed). Anything that is not
//! a regular file, or a file longer than `maxBytes`, is an error.
common::Result<std::string> readSmallRegularFile(const std::filesystem::path& path, size_t maxBytes);

//! Calls `onLine` for every line of the regular file at `path`, without its line feed; a last line
//! without a line feed is passed too. Reads in fixed chunks, so memory follows the longest line,
//! not the file. A missing file has no lines.
common::Status forEachLine(const std::filesystem::path& path,
                           const std::function<void(std::string_view line)>& onLine);

}  // namespace velkarin::node_core::detail

#pragma once
// Creating folders with a chosen mode.
#include <sys/types.h>

#include <filesystem>

#include "velkarin/common/result.hpp"

namespace velkarin::common {

//! Creates `dir` and its missing parents, each new one with `mode`; existing folders are left as
//! they are. The error names the folder that could not be made.
Status makeDirectories(const std::filesystem::path& dir, mode_t mode);

}  // namespace velkarin::common

/*
 * Creates a directory and its missing parents, recursing up to the first existing one and creating
 * on the way back down.
 */
#include "velkarin/common/dirs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace velkarin::common {

Status makeDirectories(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty()) return Ok{};
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return Ok{};
    if (auto st = makeDirectories(dir.parent_path(), mode); !st) return st;
    // EEXIST counts as success, which covers a directory created in the meantime.
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
        return fail("mkdir " + dir.string() + ": " + std::strerror(errno));
    return Ok{};
}

}  // namespace velkarin::common

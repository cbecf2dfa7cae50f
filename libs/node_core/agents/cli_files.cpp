/*
 * Creates the folders and files that the CLI drivers write for a turn, removes them afterwards,
 * and formats JSON as file text. Folder checks call lstat, unlink and mkdir directly, so a
 * symbolic link found where a folder should be is removed rather than followed. makeOwnFolders
 * walks the path one part at a time and hands each part to ownFolder, parents first. File writes
 * go to the common atomic writer with an exact mode. The functions share no state and can be
 * called in any order.
 */
#include "cli_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/json.hpp"
#include "velkarin/common/random.hpp"

namespace velkarin::node_core::detail {

namespace fs = std::filesystem;
using common::fail;

namespace {

// Owner-only read, write and search. It is used for every folder made here and is passed to the
// atomic writer as its folder mode.
constexpr mode_t kPrivateFolderMode = 0700;
//! Fresh names are drawn again after a collision; with 48 random bits a second one never happens.
constexpr int kNameAttempts = 8;

std::string sysError(const fs::path& path, int err) {
    return path.string() + ": " + std::strerror(err);
}

// Makes `dir` a real folder: creates it when missing, replaces a link or a file.
common::Status ownFolder(const fs::path& dir) {
    struct stat st {};
    // lstat examines a link itself, so a link that points to a folder is not taken as a folder and
    // is unlinked below.
    if (::lstat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return common::Ok{};
        if (::unlink(dir.c_str()) != 0) return fail(sysError(dir, errno));
    } else if (errno != ENOENT) {
        return fail(sysError(dir, errno));
    }
    // EEXIST counts as success, which covers an entry created between the lstat and the mkdir.
    if (::mkdir(dir.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return fail(sysError(dir, errno));
    return common::Ok{};
}

}  // namespace

common::Result<fs::path> makePrivateTempFolder(const fs::path& parent, std::string_view prefix) {
    int err = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path dir = parent / (std::string(prefix) + common::randomHex(6));
        // mkdir fails with EEXIST when the name exists in any form, so an existing folder, file or
        // link is never adopted.
        if (::mkdir(dir.c_str(), kPrivateFolderMode) == 0) {
            ::chmod(dir.c_str(), kPrivateFolderMode);  // the umask may have narrowed it
            return dir;
        }
        err = errno;
        // Only a name collision is retried. A missing parent or a refused permission ends the
        // search at once.
        if (err != EEXIST) return fail(sysError(dir, err));
    }
    // After eight collisions the error names parent/prefix with the last errno, which is then
    // EEXIST.
    return fail(sysError(parent / std::string(prefix), err));
}

common::Status makeOwnFolders(const fs::path& root, const fs::path& dir) {
    std::error_code ec;
    // The root and its ancestors are created with default modes and are not checked for links.
    fs::create_directories(root, ec);
    if (ec) return fail(root.string() + ": " + ec.message());
    fs::path current = root;
    // lexically_relative is purely textual. For root /w and dir /w/a/b the parts are a and b, so
    // /w/a and then /w/a/b are checked. When dir equals root the only part is ".", which is
    // skipped.
    for (const auto& part : dir.lexically_relative(root)) {
        if (part == "." || part.empty()) continue;
        current /= part;
        // The first part that cannot be made a folder stops the walk and leaves the deeper parts
        // untouched.
        if (auto st = ownFolder(current); !st) return st;
    }
    return common::Ok{};
}

common::Status writeTurnFile(const fs::path& path, std::string_view data, mode_t mode) {
    common::AtomicWriteOptions options;
    options.mode = mode;
    options.dirMode = kPrivateFolderMode;
    return common::atomicWriteFile(path, data, options);
}

void removePaths(std::span<const fs::path> paths) {
    for (const auto& path : paths) {
        // Each path gets its own error code, so one failure does not stop the removal of the rest.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
}

std::string jsonFileText(const boost::json::value& value) {
    return common::stringifyJsonPretty(value) + "\n";
}

}  // namespace velkarin::node_core::detail

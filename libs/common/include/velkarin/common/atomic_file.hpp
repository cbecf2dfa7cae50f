#pragma once
// Replacing files so that readers see either the old or the new content, never a mix.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::common {

struct AtomicWriteOptions {
    mode_t mode = 0644;     //!< mode of the new file, set exactly (the umask does not narrow it)
    mode_t dirMode = 0755;  //!< mode of folders created on the way
    int maxRetries = 5;     //!< retries of a rename refused with EPERM, EBUSY or EACCES
    int baseDelayMs = 25;   //!< wait before retry n is baseDelayMs × 2^n
    //! Flush the data to disk before the rename. Without it the rename is still atomic for readers,
    //! but a power loss soon after may leave the old or an empty file: for copies whose source of
    //! truth lives elsewhere and that are written in bulk.
    bool sync = true;
    //! Replaceable rename (returns 0 or sets errno), for tests of the retry path; it is given the
    //! temporary and the target path as shown in error texts.
    std::function<int(const char*, const char*)> rename;
};

//! Creates the target's folder with its parents, writes `data` to
//! "<target>.<pid>.<first 8 characters of a random UUID>.tmp" (created new, never through a link,
//! with `options.mode`, flushed to disk unless `options.sync` is off) and renames it onto the target. A
//! rename refused with EPERM, EBUSY or EACCES (another program briefly holding the target) is retried up to
//! `maxRetries` times after 25, 50, 100, 200, 400 ms (with the defaults). On failure the temporary
//! file is removed and the target is unchanged; the error names the step and the system's reason.
//!
//! This blocks the calling thread, including during the retry waits. On the event loop that is
//! acceptable only because refused renames are rare and the files are small; bulk writers belong
//! on the worker pool.
[[nodiscard]] Status atomicWriteFile(const std::filesystem::path& target, std::string_view data,
                                     const AtomicWriteOptions& options = {});

//! As atomicWriteFile, into the folder open as `dirFd`, which the caller has made and checked:
//! the temporary file is created and renamed relative to that descriptor, so a symbolic link
//! planted on the way to the folder after the check cannot redirect the write. `name` is a
//! single file name; `shownAs` names the target in error texts.
[[nodiscard]] Status atomicWriteFileAt(int dirFd, const std::string& name, std::string_view data,
                                       const std::filesystem::path& shownAs,
                                       const AtomicWriteOptions& options = {});

//! Writes `data` to a new or truncated file at `path` created with exactly `mode`, flushing it to
//! disk before returning.
[[nodiscard]] Status writeFileWithMode(const std::filesystem::path& path, std::string_view data, mode_t mode);

//! Reads a whole file; the error is the system's reason.
[[nodiscard]] Result<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace velkarin::common

#pragma once
// Replacing files so that readers see either the old or the new content, never a mix.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "velkarin/common/result.hpp"

namespace velkarin::common {

struct AtomicWriteOptions {
    mode_t mode = 0644;     //!< mode of the new file, set exactly (the umask does not narrow it)
    mode_t dirMode = 0755;  //!< mode of folders created on the way
    int maxRetries = 5;     //!< retries of a rename refused with EPERM, EBUSY or EACCES
    int baseDelayMs = 25;   //!< wait before retry n is baseDelayMs × 2^n
    //! Replaceable rename (returns 0 or sets errno), for tests of the retry path.
    std::function<int(const char*, const char*)> rename;
};

//! Creates the target's folder with its parents, writes `data` to
//! "<target>.<pid>.<8 random hex>.tmp" with `options.mode`, and renames it onto the target. On
//! failure the temporary file is removed and the target is unchanged; the error names the step.
Status atomicWriteFile(const std::filesystem::path& target, std::string_view data,
                       const AtomicWriteOptions& options = {});

//! Writes `data` to a new or truncated file at `path` created with exactly `mode`, flushing it to
//! disk before returning.
Status writeFileWithMode(const std::filesystem::path& path, std::string_view data, mode_t mode);

//! Reads a whole file; the error is the system's reason.
Result<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace velkarin::common

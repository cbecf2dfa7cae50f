/*
 * Writes files with an exact mode and replaces them atomically: the data goes to a uniquely named
 * temporary file in the target's folder, is flushed to disk and then renamed over the target, so
 * with a plain rename readers see either the old or the new content. Renames failing with EPERM,
 * EBUSY or EACCES are retried after doubling delays; any other failure removes the temporary file.
 * Reading a whole file is the counterpart.
 */
#include "velkarin/common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "velkarin/common/dirs.hpp"
#include "velkarin/common/random.hpp"

namespace velkarin::common {

namespace fs = std::filesystem;

namespace {
std::string sysError(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// Writes `data` to `name` in the folder `dirFd` (or AT_FDCWD), opened with `flags` and created
// with exactly `mode`, flushing it to disk when `sync`. With `removeOnFailure`, a file this call
// opened is removed again when a later step fails. `shown` names the file in error texts.
Status writeWithFlags(int dirFd, const char* name, const fs::path& shown, std::string_view data, mode_t mode,
                      int flags, bool removeOnFailure, bool sync = true) {
    const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
    if (fd < 0) return fail(sysError("open " + shown.string(), errno));
    const auto failed = [&](const char* step, int err) {
        ::close(fd);
        if (removeOnFailure) ::unlinkat(dirFd, name, 0);
        return fail(sysError(step + (" " + shown.string()), err));
    };
    ::fchmod(fd, mode);  // the umask may have narrowed the mode given to open
    size_t done = 0;
    // Loops over short writes; EINTR retries the same chunk.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed("write", errno);
        }
        done += static_cast<size_t>(n);
    }
    // EINVAL means the descriptor does not support syncing, which is not treated as a failure.
    if (sync && ::fsync(fd) != 0 && errno != EINVAL) return failed("fsync", errno);
    // A failing close still fails the write, since it can report an error of the data written.
    if (::close(fd) != 0) {
        const int err = errno;
        if (removeOnFailure) ::unlinkat(dirFd, name, 0);
        return fail(sysError("close " + shown.string(), err));
    }
    return Ok{};
}
}  // namespace

Status writeFileWithMode(const fs::path& path, std::string_view data, mode_t mode) {
    // Truncates in place, not atomically, and leaves the file on failure since it may have existed
    // before.
    return writeWithFlags(AT_FDCWD, path.c_str(), path, data, mode, O_TRUNC, false);
}

Status atomicWriteFile(const fs::path& target, std::string_view data, const AtomicWriteOptions& options) {
    if (auto st = makeDirectories(target.parent_path(), options.dirMode); !st) return st;
    // A bare file name has an empty parent; the folder is then the current one.
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const int dirFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return fail(sysError("open " + parent.string(), errno));
    auto st = atomicWriteFileAt(dirFd, target.filename().string(), data, target, options);
    ::close(dirFd);
    return st;
}

Status atomicWriteFileAt(int dirFd, const std::string& name, std::string_view data, const fs::path& shownAs,
                         const AtomicWriteOptions& options) {
    // The temporary name is `<name>.<pid>.<8 uuid characters>.tmp`, unique across processes and
    // calls.
    const std::string suffix = "." + std::to_string(::getpid()) + "." + randomUuid().substr(0, 8) + ".tmp";
    const std::string tmp = name + suffix;
    fs::path shownTmp = shownAs;
    shownTmp += suffix;
    // Created exclusively and never through a link: the name is ours alone until the rename.
    if (auto st = writeWithFlags(dirFd, tmp.c_str(), shownTmp, data, options.mode, O_EXCL | O_NOFOLLOW, true,
                                 options.sync);
        !st)
        return st;
    const auto doRename = [&] {
        // A custom rename gets the shown paths, not names relative to `dirFd`.
        return options.rename ? options.rename(shownTmp.c_str(), shownAs.c_str())
                              : ::renameat(dirFd, tmp.c_str(), dirFd, name.c_str());
    };
    for (int attempt = 0;; ++attempt) {
        if (doRename() == 0) return Ok{};
        const int err = errno;
        const bool busy = err == EPERM || err == EBUSY || err == EACCES;
        if (!busy || attempt >= options.maxRetries) {
            ::unlinkat(dirFd, tmp.c_str(), 0);
            return fail(sysError("rename " + shownAs.string(), err));
        }
        // Blocks the thread. With maxRetries 3 and baseDelayMs 10: up to four renames, sleeping
        // 10, 20 and 40 ms between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(options.baseDelayMs << attempt));
    }
}

Result<std::string> readWholeFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(sysError("open " + path.string(), errno));
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(sysError("read " + path.string(), err));
        }
        // A read of zero bytes is the end of the file.
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace velkarin::common

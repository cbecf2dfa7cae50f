#include "velkarin/common/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "velkarin/common/random.hpp"

namespace velkarin::common {

namespace fs = std::filesystem;

namespace {
std::string sysError(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

Status makeDirs(const fs::path& dir, mode_t mode) {
    if (dir.empty()) return Ok{};
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return Ok{};
    if (auto st = makeDirs(dir.parent_path(), mode); !st) return st;
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
        return fail(sysError("mkdir " + dir.string(), errno));
    return Ok{};
}

// Writes and flushes `data` to `path` opened with `flags` and created with exactly `mode`. With
// `removeOnFailure`, a file this call opened is removed again when a later step fails.
Status writeWithFlags(const fs::path& path, std::string_view data, mode_t mode, int flags,
                      bool removeOnFailure) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
    if (fd < 0) return fail(sysError("open " + path.string(), errno));
    const auto failed = [&](const char* step, int err) {
        ::close(fd);
        if (removeOnFailure) ::unlink(path.c_str());
        return fail(sysError(step + (" " + path.string()), err));
    };
    ::fchmod(fd, mode);  // the umask may have narrowed the mode given to open
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed("write", errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) return failed("fsync", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        if (removeOnFailure) ::unlink(path.c_str());
        return fail(sysError("close " + path.string(), err));
    }
    return Ok{};
}
}  // namespace

Status writeFileWithMode(const fs::path& path, std::string_view data, mode_t mode) {
    return writeWithFlags(path, data, mode, O_TRUNC, false);
}

Status atomicWriteFile(const fs::path& target, std::string_view data, const AtomicWriteOptions& options) {
    if (auto st = makeDirs(target.parent_path(), options.dirMode); !st) return st;
    fs::path tmp = target;
    tmp += "." + std::to_string(::getpid()) + "." + randomUuid().substr(0, 8) + ".tmp";
    // Created exclusively and never through a link: the name is ours alone until the rename.
    if (auto st = writeWithFlags(tmp, data, options.mode, O_EXCL | O_NOFOLLOW, true); !st) return st;
    const auto doRename =
        options.rename ? options.rename : [](const char* a, const char* b) { return ::rename(a, b); };
    for (int attempt = 0;; ++attempt) {
        if (doRename(tmp.c_str(), target.c_str()) == 0) return Ok{};
        const int err = errno;
        const bool busy = err == EPERM || err == EBUSY || err == EACCES;
        if (!busy || attempt >= options.maxRetries) {
            ::unlink(tmp.c_str());
            return fail(sysError("rename " + target.string(), err));
        }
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
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace velkarin::common

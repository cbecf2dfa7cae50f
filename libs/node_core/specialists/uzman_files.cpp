#include "uzman_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "uzman_texts.hpp"
#include "velkarin/common/text.hpp"

namespace velkarin::node_core::detail {

namespace fs = std::filesystem;
using common::fail;

namespace {

std::string sysError(const fs::path& path, int err) {
    return path.string() + ": " + std::strerror(err);
}

// Closes the descriptor on every path out of a read.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Opens a regular file for reading. O_NONBLOCK keeps open() from waiting for a writer when the
// name is a FIFO; the type check then refuses it before any read.
// `missing` tells a caller that nothing exists at the path.
common::Result<int> openRegular(const fs::path& path, bool* missing = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (missing) *missing = errno == ENOENT;
        return fail(sysError(path, errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(sysError(path, err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(path.string() + ": " + std::string(texts::kNotRegularFile));
    }
    return fd;
}

// One read(2), retried on EINTR; the count or -1 with errno set.
ssize_t readSome(int fd, char* buf, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buf, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

common::Result<std::string> readSmallRegularFile(const fs::path& path, size_t maxBytes) {
    auto opened = openRegular(path);
    if (!opened) return opened.error();
    const Fd fd(*opened);
    std::string out;
    char buf[16384];
    for (;;) {
        const ssize_t n = readSome(fd.get(), buf, sizeof buf);
        if (n < 0) return fail(sysError(path, errno));
        if (n == 0) return out;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > maxBytes) {
            return fail(path.string() + ": " +
                        common::fillText(texts::kFileTooLarge, {{"n", std::to_string(maxBytes)}}));
        }
    }
}

common::Status forEachLine(const fs::path& path, const std::function<void(std::string_view)>& onLine) {
    bool missing = false;
    auto opened = openRegular(path, &missing);
    if (!opened) {
        if (missing) return common::Ok{};
        return opened.error();
    }
    const Fd fd(*opened);
    std::string pending;  // the current line's bytes that arrived in earlier chunks
    char buf[65536];
    for (;;) {
        const ssize_t n = readSome(fd.get(), buf, sizeof buf);
        if (n < 0) return fail(sysError(path, errno));
        if (n == 0) break;
        std::string_view chunk(buf, static_cast<size_t>(n));
        for (size_t nl = chunk.find('\n'); nl != std::string_view::npos; nl = chunk.find('\n')) {
            if (pending.empty()) {
                onLine(chunk.substr(0, nl));
            } else {
                pending.append(chunk.substr(0, nl));
                onLine(pending);
                pending.clear();
            }
            chunk.remove_prefix(nl + 1);
        }
        pending.append(chunk);
    }
    if (!pending.empty()) onLine(pending);
    return common::Ok{};
}

}  // namespace velkarin::node_core::detail

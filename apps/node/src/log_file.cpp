/*
 * A std::streambuf that gathers every character written to it in a string and writes that string
 * to an append-only file descriptor on each sync, adding the bytes written to a running size. open
 * seeds that size with the file's current length, so a restarted node keeps counting; when a sync
 * brings it to maxBytes, reopen moves the file aside and opens a fresh one under the old name.
 */
#include "log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velkarin::node {

namespace {
common::Result<int> openLog(const std::filesystem::path& file) {
    // O_APPEND puts each write at the end of the file; O_NOFOLLOW makes open fail when the last
    // path part is a symbolic link.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return common::fail("open " + file.string() + ": " + std::strerror(errno));
    return fd;
}
}  // namespace

common::Result<std::unique_ptr<RotatingLogBuf>> RotatingLogBuf::open(std::filesystem::path file,
                                                                     size_t maxBytes) {
    auto fd = openLog(file);
    if (!fd) return fd.error();
    struct stat st {};
    ::fstat(*fd, &st);
    return std::unique_ptr<RotatingLogBuf>(
        new RotatingLogBuf(std::move(file), maxBytes, *fd, static_cast<size_t>(st.st_size)));
}

RotatingLogBuf::RotatingLogBuf(std::filesystem::path file, size_t maxBytes, int fd, size_t size)
    : file_(std::move(file)), maxBytes_(maxBytes), fd_(fd), size_(size) {}

RotatingLogBuf::~RotatingLogBuf() {
    sync();
    if (fd_ >= 0) ::close(fd_);
}

RotatingLogBuf::int_type RotatingLogBuf::overflow(int_type ch) {
    if (ch != traits_type::eof()) pending_ += traits_type::to_char_type(ch);
    return traits_type::not_eof(ch);
}

std::streamsize RotatingLogBuf::xsputn(const char* data, std::streamsize n) {
    pending_.append(data, static_cast<size_t>(n));
    return n;
}

int RotatingLogBuf::sync() {
    size_t done = 0;
    // A short write is continued from the first unwritten byte; EINTR repeats the same call.
    while (fd_ >= 0 && done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a full disk loses log lines, never the node
        done += static_cast<size_t>(n);
    }
    size_ += done;
    pending_.clear();
    if (size_ >= maxBytes_) (void)reopen();
    return 0;
}

common::Status RotatingLogBuf::reopen() {
    std::filesystem::path old = file_;
    old += ".1";
    if (::rename(file_.c_str(), old.c_str()) != 0) return common::fail(std::strerror(errno));
    auto fd = openLog(file_);
    if (!fd) return fd.error();
    ::close(fd_);
    fd_ = *fd;
    size_ = 0;
    return common::Ok{};
}

}  // namespace velkarin::node

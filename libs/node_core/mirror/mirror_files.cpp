#include "mirror_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mirror_texts.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::node_core {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

common::Result<UniqueFd> openMirrorFolder(const fs::path& root, const std::vector<std::string>& segments,
                                          bool create, std::string_view shownPath) {
    UniqueFd folder(::open(root.c_str(), kFolderFlags));
    if (!folder) return common::fail(mirror_texts::rootMissing(root.string()));
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const char* name = segments[i].c_str();
        int fd = ::openat(folder.get(), name, kFolderFlags);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder.get(), name, 0755) != 0 && errno != EEXIST)
                return common::fail("mkdir " + segments[i] + ": " + std::strerror(errno));
            fd = ::openat(folder.get(), name, kFolderFlags);
        }
        if (fd < 0) {
            // A link (ELOOP) or a file (ENOTDIR) where a folder should be leads elsewhere.
            if (errno == ELOOP || errno == ENOTDIR)
                return common::fail(mirror_texts::outsideFolder(shownPath));
            return common::fail(std::string(shownPath) + ": " + std::strerror(errno));
        }
        folder = UniqueFd(fd);
    }
    return folder;
}

std::optional<std::string> readSmallFileAt(int dirFd, const std::string& name, size_t maxBytes) {
    // O_NONBLOCK: a named pipe given a note's name must not hang the reader.
    UniqueFd file(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > maxBytes)
        return std::nullopt;
    // One byte more than allowed is asked for, so that a file that grew since is told apart.
    std::string out(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() > maxBytes) return std::nullopt;
            out.resize(std::min(out.size() * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(file.get(), out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > maxBytes) return std::nullopt;
    out.resize(got);
    return out;
}

std::optional<std::string> readMirrorFile(const fs::path& root, const std::vector<std::string>& segments,
                                          size_t maxBytes) {
    auto folder = openMirrorFolder(root, segments, false, "");
    if (!folder) return std::nullopt;
    return readSmallFileAt(folder->get(), segments.back(), maxBytes);
}

common::Status writeMirrorFile(const fs::path& root, const std::vector<std::string>& segments,
                               std::string_view data, std::string_view shownPath) {
    auto folder = openMirrorFolder(root, segments, true, shownPath);
    if (!folder) return common::fail(folder.message());
    fs::path shown = root;
    for (const auto& s : segments) shown /= s;
    // The panel holds the notes and sends again what did not arrive; a flush per file would make a
    // batch of attachments wait on the disk several times over.
    common::AtomicWriteOptions options;
    options.sync = false;
    return common::atomicWriteFileAt(folder->get(), segments.back(), data, shown, options);
}

bool removeMirrorFile(const fs::path& root, const std::vector<std::string>& segments) {
    auto folder = openMirrorFolder(root, segments, false, "");
    return folder && ::unlinkat(folder->get(), segments.back().c_str(), 0) == 0;
}

}  // namespace velkarin::node_core

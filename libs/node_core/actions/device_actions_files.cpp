// read_file, list_dir and write_file, and how device paths resolve.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_actions_parts.hpp"
#include "device_actions_texts.hpp"
#include "velkarin/common/atomic_file.hpp"
#include "velkarin/common/text.hpp"
#include "velkarin/common/unique_fd.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::node_core::device_actions {

namespace {

namespace fs = std::filesystem;
using common::fail;
using common::Result;

//! Mode of a file the executor creates.
constexpr mode_t kNewFileMode = 0644;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string_view kindOf(unsigned char type) {
    switch (type) {
        case DT_DIR:
            return action_texts::kKindFolder;
        case DT_REG:
            return action_texts::kKindFile;
        default:
            return action_texts::kKindOther;
    }
}

// Some file systems leave the type out of their directory entries; the entry's own status (not
// its link target's) gives it then.
unsigned char entryType(int dirFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;
    struct stat st {};
    if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISREG(st.st_mode)) return DT_REG;
    return DT_UNKNOWN;
}

// Reads up to `limit` bytes from the start of the file; fewer only at its end.
Result<std::string> readPrefix(int fd, const fs::path& path, size_t limit) {
    std::string bytes(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(systemFailure("read", path, errno));
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

fs::path resolveDevicePath(const fs::path& home, std::string_view path) {
    std::error_code ec;
    const fs::path absoluteHome = home.is_absolute() ? home : fs::absolute(home, ec);
    const std::string base = absoluteHome.string();
    std::string joined;
    if (path == "~") {
        joined = base;
    } else if (path.starts_with("~/") || path.starts_with("~\\")) {
        // Joined as text: a rest that starts with "/" still stays under the home folder.
        joined = base + "/" + std::string(path.substr(2));
    } else if (path.starts_with("/")) {
        joined = path;
    } else {
        joined = base + "/" + std::string(path);
    }
    fs::path out = fs::path(joined).lexically_normal();
    // "a/b/" stays "a/b/" when normalised; the result must name the entry itself.
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

std::string systemFailure(std::string_view op, const fs::path& path, int err) {
    return std::string(op) + " " + path.string() + ": " + std::strerror(err);
}

Result<json::value> readFile(const fs::path& path, size_t maxBytes, const std::vector<fs::path>& secrets) {
    const std::string shown = path.string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(systemFailure("stat", path, errno));
    if (!S_ISREG(st.st_mode)) return fail(action_texts::notAFile(shown));
    // Non-blocking, and checked again on the open file: should the path have become a FIFO in
    // the meantime, opening it must not wait for a writer.
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.fd < 0) return fail(systemFailure("open", path, errno));
    if (::fstat(fd.fd, &st) != 0) return fail(systemFailure("stat", path, errno));
    if (!S_ISREG(st.st_mode)) return fail(action_texts::notAFile(shown));
    // Checked on the open file, so a link swapped in after the check cannot lead elsewhere.
    if (isSecret(fd.fd, secrets)) return fail(action_texts::secretFile(shown));

    // One byte past the limit tells a longer file even where the size says 0 (as in /proc).
    auto read = readPrefix(fd.fd, path, maxBytes + 1);
    if (!read) return read.error();
    std::string bytes = std::move(read).value();
    const bool truncated = bytes.size() > maxBytes || static_cast<uint64_t>(st.st_size) > maxBytes;
    if (bytes.size() > maxBytes) bytes.resize(maxBytes);

    json::object out{{"path", shown}, {"size", static_cast<int64_t>(st.st_size)}};
    if (std::memchr(bytes.data(), '\0', bytes.size()) != nullptr) {
        out["binary"] = true;
        out["note"] = action_texts::kBinaryNote;
        return json::value(std::move(out));
    }
    // A character cut by the limit is left out rather than shown as a replacement character.
    if (truncated) bytes.resize(bytes.size() - incompleteTail(bytes));
    out["truncated"] = truncated;
    out["content"] = common::toValidUtf8(bytes);
    return json::value(std::move(out));
}

Result<json::value> listDir(const fs::path& path, const std::vector<fs::path>& secrets) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(systemFailure("opendir", path, errno));
    if (isSecret(fd, secrets)) {
        ::close(fd);
        return fail(action_texts::secretFolder(path.string()));
    }
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int err = errno;
        ::close(fd);
        return fail(systemFailure("opendir", path, err));
    }

    json::array entries;
    int64_t total = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) return fail(systemFailure("readdir", path, errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++total;
        if (entries.size() >= DEVICE_LIST_MAX_ENTRIES) continue;
        const unsigned char type = entryType(fd, *entry);
        json::value size = nullptr;
        struct stat st {};
        if (type == DT_REG && ::fstatat(fd, entry->d_name, &st, 0) == 0)
            size = static_cast<int64_t>(st.st_size);
        entries.push_back(
            json::object{{"name", common::toValidUtf8(name)}, {"kind", kindOf(type)}, {"size", size}});
    }
    return json::value(
        json::object{{"path", path.string()}, {"total", total}, {"entries", std::move(entries)}});
}

Result<json::value> writeFile(const fs::path& path, std::string_view content, bool overwrite) {
    auto target = checkWriteTarget(path);
    if (!target) return target.error();
    if (target->exists && !overwrite) return fail(action_texts::alreadyExists(path.string()));

    common::AtomicWriteOptions options;
    options.mode = kNewFileMode;
    struct stat st {};
    if (target->exists && ::stat(target->file.c_str(), &st) == 0) options.mode = st.st_mode & 07777;
    if (auto written = common::atomicWriteFile(target->file, content, options); !written)
        return written.error();
    return json::value(json::object{{"path", path.string()},
                                    {"bytes", static_cast<int64_t>(content.size())},
                                    {"overwritten", target->exists}});
}

}  // namespace velkarin::node_core::device_actions

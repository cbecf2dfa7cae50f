#include "mirror_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mirror_paths.hpp"
#include "velkarin/protocol/mirror_calls.hpp"

namespace velkarin::node_core {

MirrorWalk::MirrorWalk(const std::filesystem::path& root, bool attachments) : attachments_(attachments) {
    enter(AT_FDCWD, root.string(), "");
}

MirrorWalk::~MirrorWalk() {
    for (auto& level : stack_) ::closedir(level.dir);
}

void MirrorWalk::enter(int parentFd, const std::string& name, std::string prefix) {
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;  // gone or replaced since it was listed: passed over like an unreadable file
    const int listFd = ::dup(fd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        ::close(fd);
        return;
    }
    stack_.push_back({dir, std::make_shared<UniqueFd>(fd), std::move(prefix)});
}

std::vector<MirrorCandidate> MirrorWalk::next(size_t max, size_t maxFolders) {
    std::vector<MirrorCandidate> out;
    size_t folders = 0;
    const UniqueFd* lastFolder = nullptr;
    while (!stack_.empty() && out.size() < max) {
        Level& level = stack_.back();
        const dirent* entry = ::readdir(level.dir);
        if (!entry) {
            ::closedir(level.dir);
            stack_.pop_back();
            continue;
        }
        const std::string name = entry->d_name;
        if (isSkippedSegment(name)) continue;  // also ".", ".." and hidden entries
        const bool note = isNoteName(name);
        const bool attachment = !note && attachments_ && attachmentMediaType(name).has_value();
        unsigned char type = entry->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN || note || attachment) {
            if (::fstatat(level.folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        if (type == DT_DIR) {
            // `level` may move when the stack grows: copy what is needed first.
            const int parentFd = level.folder->get();
            std::string prefix = level.prefix + name + "/";
            enter(parentFd, name, std::move(prefix));
            continue;
        }
        if (type != DT_REG || (!note && !attachment)) continue;
        const size_t limit = note ? protocol::MIRROR_MAX_FILE_BYTES : protocol::MIRROR_MAX_ATTACHMENT_BYTES;
        if (static_cast<size_t>(st.st_size) > limit) continue;
        out.push_back({level.prefix + name, level.folder, name, note});
        if (level.folder.get() != lastFolder) {
            lastFolder = level.folder.get();
            if (++folders >= maxFolders) break;
        }
    }
    return out;
}

}  // namespace velkarin::node_core

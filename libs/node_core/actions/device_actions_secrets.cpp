// The node's own secret files, which the file actions never show.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "device_actions_parts.hpp"

namespace velkarin::node_core::device_actions {

namespace {

namespace fs = std::filesystem;

// What the descriptor names now, whatever path led to it.
std::optional<fs::path> openedPath(int fd) {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec) return std::nullopt;
    return p;
}

bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

bool isSecret(int fd, const std::vector<fs::path>& secrets) {
    if (secrets.empty()) return false;
    struct stat opened {};
    const bool haveIdentity = ::fstat(fd, &opened) == 0;
    const auto real = openedPath(fd);
    // Without knowing what it opened, the action cannot tell it is harmless.
    if (!haveIdentity || !real) return true;
    for (const auto& secret : secrets) {
        struct stat st {};
        if (::stat(secret.c_str(), &st) == 0 && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino)
            return true;
        std::error_code ec;
        // A secret not made yet resolves as far as it exists, which still names where it will be.
        const fs::path secretReal = fs::weakly_canonical(secret, ec);
        if (!ec && within(*real, secretReal)) return true;
    }
    return false;
}

}  // namespace velkarin::node_core::device_actions

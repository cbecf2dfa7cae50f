// The write protection of write_file: a repository's existing linter, formatter, compiler and
// test-runner settings may be created by an agent but never overwritten, not even through a
// symbolic link that points at them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "device_actions_parts.hpp"
#include "device_actions_texts.hpp"
#include "velkarin/protocol/trust_paths.hpp"

namespace velkarin::node_core::device_actions {

namespace {
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
}  // namespace

common::Result<WriteTarget> checkWriteTarget(const std::filesystem::path& path) {
    const std::string shown = path.string();
    const auto reason = protocol::protectedLinterConfigReason(shown);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) return WriteTarget{false, path};
        // Whether a configuration is already there is unknown: refuse rather than guess.
        if (reason) return common::fail(action_texts::configUnverifiable(shown));
        return common::fail(systemFailure("lstat", path, err));
    }
    if (reason) return common::fail(action_texts::existingConfig(*reason, shown));
    if (!S_ISLNK(st.st_mode)) return WriteTarget{true, path};

    // The whole chain of links, and links among the target's folders, resolved to the real file.
    std::unique_ptr<char, FreeDeleter> real(::realpath(path.c_str(), nullptr));
    if (!real) return common::fail(action_texts::unresolvableLink(shown));
    std::filesystem::path target(real.get());
    if (const auto targetReason = protocol::protectedLinterConfigReason(target.string()))
        return common::fail(action_texts::linkToConfig(*targetReason, shown));
    return WriteTarget{true, std::move(target)};
}

}  // namespace velkarin::node_core::device_actions

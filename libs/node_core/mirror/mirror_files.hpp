#pragma once
// File access inside a mirror root that no symbolic link can lead out of. Every folder on the way
// is opened relative to the one before it without following links (O_NOFOLLOW), and the file is
// opened, written, renamed or removed relative to its folder's descriptor, so a link planted after
// the path check cannot redirect the work. These calls block: they run on the worker pool.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::node_core {

//! An open file descriptor, closed with the object.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

//! Opens the folder holding the file at `segments` (relative to the canonical `root`, the last
//! segment being the file's name), creating missing folders when `create`. A link or a file where
//! a folder should be fails with "klasör dışı yol: {shownPath}".
common::Result<UniqueFd> openMirrorFolder(const std::filesystem::path& root,
                                          const std::vector<std::string>& segments, bool create,
                                          std::string_view shownPath);

//! The bytes of the regular file `name` in the folder `dirFd` when it has at most `maxBytes`;
//! nothing when it is missing, a link, not a regular file, larger, or unreadable.
std::optional<std::string> readSmallFileAt(int dirFd, const std::string& name, size_t maxBytes);

//! The bytes of the file at `segments` under `root`, as readSmallFileAt.
std::optional<std::string> readMirrorFile(const std::filesystem::path& root,
                                          const std::vector<std::string>& segments, size_t maxBytes);

//! Replaces the file at `segments` under `root` atomically with `data`, creating missing folders.
[[nodiscard]] common::Status writeMirrorFile(const std::filesystem::path& root,
                                             const std::vector<std::string>& segments, std::string_view data,
                                             std::string_view shownPath);

//! Removes the file at `segments` under `root`; false when nothing was removed (missing, a folder,
//! not permitted).
bool removeMirrorFile(const std::filesystem::path& root, const std::vector<std::string>& segments);

}  // namespace velkarin::node_core

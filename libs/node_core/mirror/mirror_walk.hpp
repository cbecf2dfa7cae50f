#pragma once
// The walk of a mirror listing: depth first, in the order the file system lists each folder, never
// entering entries whose name starts with a dot or is "node_modules" and neither following nor
// listing symbolic links (only folders and regular files count). It yields the files that may be
// listed, with their folder held open, so that they can be hashed later on other threads without
// looking their path up again. Not thread-safe: one thread at a time drives it.
#include <dirent.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mirror_files.hpp"

namespace velkarin::node_core {

struct MirrorCandidate {
    std::string path;                  //!< relative to the root, with slashes
    std::shared_ptr<UniqueFd> folder;  //!< the open folder holding it
    std::string name;
    bool note = false;  //!< else an attachment
};

class MirrorWalk {
  public:
    //! Starts at the canonical `root`; attachments are yielded only when `attachments`.
    MirrorWalk(const std::filesystem::path& root, bool attachments);
    ~MirrorWalk();
    MirrorWalk(const MirrorWalk&) = delete;
    MirrorWalk& operator=(const MirrorWalk&) = delete;

    //! Up to `max` more candidates in walk order, stopping early once they hold `maxFolders` distinct
    //! folders open (the descriptors stay bounded however the files are spread). Notes above the
    //! note limit and attachments above the attachment limit are passed over. Empty at the end.
    std::vector<MirrorCandidate> next(size_t max, size_t maxFolders);

  private:
    struct Level {
        DIR* dir = nullptr;
        std::shared_ptr<UniqueFd> folder;
        std::string prefix;  //!< relative path of the folder with a trailing slash ("" for the root)
    };
    void enter(int parentFd, const std::string& name, std::string prefix);

    bool attachments_;
    std::vector<Level> stack_;
};

}  // namespace velkarin::node_core

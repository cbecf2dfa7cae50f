#pragma once
// A file descriptor closed when its holder goes.
#include <unistd.h>

#include <utility>

namespace velkarin::common {

struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    //! Hands the descriptor over: it is no longer closed here.
    int release() { return std::exchange(fd, -1); }
};

}  // namespace velkarin::common

#pragma once
// Resident memory of a running process, read from Linux's /proc. All sizes are KiB, as the kernel
// reports them.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velkarin/common/result.hpp"

namespace velkarin::bench {

struct MemorySample {
    int64_t vmRssKib = 0;     //!< resident set: anonymous + file-backed + shared memory pages
    int64_t rssAnonKib = 0;   //!< heap, stacks and other private anonymous pages
    int64_t rssFileKib = 0;   //!< pages of mapped files (program text, shared libraries)
    int64_t rssShmemKib = 0;  //!< shared memory pages
    int64_t vmHwmKib = 0;     //!< the resident set's peak so far
    int64_t threads = 0;
};

//! The memory figures of /proc/<pid>/status; an error when the process is gone.
[[nodiscard]] common::Result<MemorySample> sampleMemory(pid_t pid);

struct MappingRss {
    std::string name;  //!< the mapped file, or the kernel's label ("[heap]", "[stack]", "" for anonymous)
    int64_t rssKib = 0;
    int64_t anonKib = 0;  //!< private pages written since mapping (relocations, .data, heap)
    int mappings = 0;     //!< how many mappings were summed under this name
};

//! Resident memory per mapped name from /proc/<pid>/smaps, largest first, at most `count` names.
[[nodiscard]] common::Result<std::vector<MappingRss>> largestMappings(pid_t pid, size_t count);

}  // namespace velkarin::bench

#include "allocator.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstddef>

#include "connection/device_client.hpp"

namespace velkarin::node {

namespace {

//! Allocations of this size and above get their own mapping, returned to the system when freed
//! (a 100 MiB incoming frame must not stay resident once handled).
constexpr size_t kOwnMappingBytes = 1u << 20;
//! Free memory at the top of the heap beyond this is given back to the system. Above the send
//! queue's high water mark, so that the queue filling and draining during a turn does not give
//! pages back and fault them in again (with glibc's adaptive defaults, about one page fault per
//! 4 KiB relayed, most of the node's time on a virtual machine).
constexpr size_t kTrimBytes = 2 * node_core::kSendQueueHighWater;

}  // namespace

void tuneAllocator() {
#if defined(__GLIBC__)
    // Setting either value also turns off glibc's adaptive thresholds, which raise the mapping
    // threshold to the size of the last freed mapping and the trim threshold to twice that.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTrimBytes));
#endif
}

}  // namespace velkarin::node

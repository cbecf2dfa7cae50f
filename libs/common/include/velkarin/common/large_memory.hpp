#pragma once
// Memory for large, short-lived data (a 70 MB message, its parsed strings, a decoded attachment).
// On a virtual machine every fresh 4 KiB page costs a trap into the hypervisor, which makes
// touching a new 64 MiB block take hundreds of milliseconds; blocks here are aligned to and asked
// for in huge pages (2 MiB) where the kernel allows it (transparent huge pages in "madvise" or
// "always" mode), so the same block costs a few dozen faults. Elsewhere they are plain anonymous
// mappings: correct, only slower.
#include <cstddef>

#include "velkarin/common/json.hpp"
#include "velkarin/common/result.hpp"

namespace velkarin::common {

//! Huge page size the blocks are aligned to.
inline constexpr size_t kLargePageBytes = size_t{2} << 20;

//! A block of `capacity` bytes (rounded up to huge pages) of address space; pages become resident as they are
//! first written (zero-filled) and can be handed back with release(). Move-only; unmapped when destroyed.
class LargeBlock {
  public:
    LargeBlock() = default;
    //! Reserves `capacity` bytes; throws std::bad_alloc when the address space is refused.
    explicit LargeBlock(size_t capacity);
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;
    ~LargeBlock();

    char* data() const { return data_; }
    size_t capacity() const { return capacity_; }
    //! Gives the pages past the first `keep` bytes (rounded up to a huge page) back to the system;
    //! they read as zeros when touched again.
    void release(size_t keep);

  private:
    char* data_ = nullptr;
    size_t capacity_ = 0;
};

//! Storage for JSON values parsed from large texts: allocations of at least
//! `kLargeAllocationBytes` get huge-page blocks of their own, smaller ones come from the heap. The
//! storage is stateless and lives for the whole program, so values built with it may be moved to
//! and destroyed on any thread.
inline constexpr size_t kLargeAllocationBytes = size_t{1} << 20;
json::storage_ptr largeValueStorage();

//! parseJson (json.hpp), the same rules and answers, with the value built in largeValueStorage().
Result<json::value> parseLargeJson(std::string_view text, JsonRefusal* refusal = nullptr);

}  // namespace velkarin::common

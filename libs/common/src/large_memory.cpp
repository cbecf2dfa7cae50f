#include "velkarin/common/large_memory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace velkarin::common {

namespace {

size_t roundUp(size_t n, size_t unit) {
    return (n + unit - 1) / unit * unit;
}

// Maps `bytes` (a whole number of huge pages) at an address aligned to a huge page: a larger
// mapping is made and the slack on both sides unmapped again.
char* mapAligned(size_t bytes) {
    const size_t span = bytes + kLargePageBytes;
    void* raw =
        ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<char*>(raw);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    auto* aligned = reinterpret_cast<char*>(roundUp(address, kLargePageBytes));
    if (aligned > start) ::munmap(start, static_cast<size_t>(aligned - start));
    if (char* end = aligned + bytes; end < start + span)
        ::munmap(end, static_cast<size_t>(start + span - end));
    ::madvise(aligned, bytes, MADV_HUGEPAGE);  // refused where huge pages are off: small pages then
    return aligned;
}

class LargeValueResource final : public json::memory_resource {
    // Small blocks come from the ordinary heap, over-aligned ones from its aligned form, and each is
    // given back through the form it came from.
    void* do_allocate(size_t bytes, size_t align) override {
        if (bytes >= kLargeAllocationBytes) return mapAligned(roundUp(bytes, kLargePageBytes));
        if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
        return ::operator new(bytes, std::align_val_t(align));
    }
    void do_deallocate(void* p, size_t bytes, size_t align) override {
        if (bytes >= kLargeAllocationBytes)
            return static_cast<void>(::munmap(p, roundUp(bytes, kLargePageBytes)));
        if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator delete(p);
        ::operator delete(p, std::align_val_t(align));
    }
    bool do_is_equal(const json::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

LargeBlock::LargeBlock(size_t capacity)
    : data_(capacity ? mapAligned(roundUp(capacity, kLargePageBytes)) : nullptr),
      capacity_(roundUp(capacity, kLargePageBytes)) {}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        LargeBlock gone(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

LargeBlock::~LargeBlock() {
    if (data_) ::munmap(data_, capacity_);
}

void LargeBlock::release(size_t keep) {
    const size_t from = roundUp(keep, kLargePageBytes);
    if (data_ && from < capacity_) ::madvise(data_ + from, capacity_ - from, MADV_DONTNEED);
}

json::storage_ptr largeValueStorage() {
    // Never destroyed: a value it served may be freed on another thread while the program ends.
    static auto* resource = new LargeValueResource;
    return json::storage_ptr(resource);
}

}  // namespace velkarin::common

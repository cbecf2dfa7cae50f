#pragma once
// A log that numbers its entries 1, 2, 3, … and keeps only the newest `capacity` of them, so a
// reader can ask for "everything after n" and a device that talks all day cannot grow it forever.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace velkarin::devpanel {

template <typename Entry>
class SequencedLog {
  public:
    explicit SequencedLog(size_t capacity) : capacity_(capacity) {}

    //! Adds `entry` as the newest entry, dropping the oldest beyond the capacity; returns its number.
    uint64_t append(Entry entry) {
        items_.push_back(Item{++last_, std::move(entry)});
        while (items_.size() > capacity_) items_.pop_front();
        return last_;
    }

    //! Number of the newest entry ever added (0 while empty); readers pass it back as `after`.
    uint64_t lastSeq() const { return last_; }

    //! Calls `visit(seq, entry)` for the kept entries numbered above `after`, oldest first.
    template <typename Visit>
    void forEachAfter(uint64_t after, Visit&& visit) const {
        if (items_.empty() || after >= last_) return;
        const uint64_t first = items_.front().seq;
        // Numbers are consecutive, so the first entry to visit is found by arithmetic.
        const size_t start = after < first ? 0 : static_cast<size_t>(after - first + 1);
        for (size_t i = start; i < items_.size(); ++i) visit(items_[i].seq, items_[i].entry);
    }

  private:
    struct Item {
        uint64_t seq;
        Entry entry;
    };
    std::deque<Item> items_;
    size_t capacity_;
    uint64_t last_ = 0;
};

}  // namespace velkarin::devpanel

#pragma once
// The buffer incoming WebSocket messages are read into: a dynamic buffer (Asio's first form, as
// Beast reads into) over one block of address space reserved for the largest message. Bytes never
// move as a message grows, so a 70 MB message is neither copied at each growth nor zero-filled,
// and its pages come in huge pages where the system allows (see large_memory.hpp). Pages a large
// message used are given back by `settle` once it has been handled.
#include <cstddef>

#include "velkarin/common/asio.hpp"
#include "velkarin/common/large_memory.hpp"

namespace velkarin::node_core {

class MessageBuffer {
  public:
    using const_buffers_type = asio::const_buffer;
    using mutable_buffers_type = asio::mutable_buffer;

    //! Room for `maxBytes` in all; `keepBytes` stay resident between messages.
    MessageBuffer(size_t maxBytes, size_t keepBytes);

    size_t size() const { return end_ - begin_; }
    size_t max_size() const { return max_; }
    size_t capacity() const { return max_; }
    const_buffers_type data() const { return {block_.data() + begin_, size()}; }
    mutable_buffers_type data() { return {block_.data() + begin_, size()}; }
    //! Throws std::length_error when the buffer would hold more than max_size().
    mutable_buffers_type prepare(size_t n);
    void commit(size_t n);
    void consume(size_t n);

    //! Empties the buffer and gives back the pages past the kept room when more were used.
    void settle();

  private:
    common::LargeBlock block_;
    size_t max_;
    size_t keep_;
    size_t begin_ = 0, end_ = 0, prepared_ = 0;
    size_t touched_ = 0;  //!< highest offset written since the last settle
};

}  // namespace velkarin::node_core

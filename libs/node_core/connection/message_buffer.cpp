/*
 * Keeps the readable bytes at [begin_, end_) of one fixed block and writes new bytes right after
 * end_.
 */
#include "message_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace velkarin::node_core {

MessageBuffer::MessageBuffer(size_t maxBytes, size_t keepBytes)
    : block_(maxBytes), max_(maxBytes), keep_(keepBytes) {}

MessageBuffer::mutable_buffers_type MessageBuffer::prepare(size_t n) {
    // Checked as n > max_ - size() so that end_ + n cannot overflow: with max_ 100 and 60 bytes
    // held, prepare(50) throws.
    if (n > max_ - size()) throw std::length_error("message buffer overflow");
    if (end_ + n > max_) {  // what was consumed at the front makes room
        std::memmove(block_.data(), block_.data() + begin_, size());
        end_ -= begin_;
        begin_ = 0;
    }
    prepared_ = n;
    touched_ = std::max(touched_, end_ + n);
    return {block_.data() + end_, n};
}

void MessageBuffer::commit(size_t n) {
    end_ += std::min(n, prepared_);
    prepared_ = 0;
}

void MessageBuffer::consume(size_t n) {
    begin_ += std::min(n, size());
    // An emptied buffer rewinds to offset 0, so later prepares need no memmove.
    if (begin_ == end_) begin_ = end_ = 0;
}

void MessageBuffer::settle() {
    begin_ = end_ = prepared_ = 0;
    if (touched_ > keep_) block_.release(keep_);
    touched_ = 0;
}

}  // namespace velkarin::node_core

#pragma once
// How the node's process asks the C library's allocator for memory.

namespace velkarin::node {

//! Keeps the buffers a turn's output passes through (read chunks, outgoing frames of a few hundred
//! KiB, a send queue that swings between its low and high water marks) in reused heap memory
//! instead of fresh pages from the system; blocks of a MiB and more are still mapped on their own
//! and returned when freed. Up to twice the send queue's high water mark of freed heap stays
//! resident after a burst (handing it back when a queue runs empty costs the relay half its
//! speed). Call once, before anything is allocated in earnest.
void tuneAllocator();

}  // namespace velkarin::node

#include "velkarin/common/worker_pool.hpp"

#include <algorithm>
#include <thread>

namespace velkarin::common {

size_t WorkerPool::defaultThreads() {
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(cores / 2, 2, 4);
}

WorkerPool::WorkerPool(size_t threads) : threads_(std::max<size_t>(1, threads)), pool_(threads_) {}

WorkerPool::~WorkerPool() {
    join();
}

void WorkerPool::join() {
    pool_.join();
}

}  // namespace velkarin::common

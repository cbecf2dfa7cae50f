#pragma once
// A few threads for the blocking work the event loop must not do itself (hashing a folder of
// notes, large base64, scrypt, walking folders). Work is posted from a coroutine on the loop and
// its result comes back to that coroutine on the loop, as the value of the co_await.
//
// Contract:
// - The job runs on a pool thread. It must not touch loop-owned objects: give it its inputs by
//   value (moved in) and let it return its output. Exceptions it throws are rethrown at the co_await.
// - While a job is in flight it counts as outstanding work of the loop's executor, so `run()` on the
//   loop does not return before the result has been delivered.
// - `join()` (also run by the destructor) lets every job already posted finish and deliver, then
//   ends the threads. It must happen before the event loop the results go to is destroyed, and
//   never on one of the pool's own threads. Posting after `join()` is a programmer error.
// - Name the job before awaiting it (`auto job = [..] {..}; co_await pool.run(std::move(job));`):
//   g++ 12 destroys a lambda written inside a co_await expression twice, which frees its captures
//   twice.
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "velkarin/common/asio.hpp"

namespace velkarin::common {

class WorkerPool {
  public:
    //! A pool of `threads` threads (at least one).
    explicit WorkerPool(size_t threads = defaultThreads());
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    //! Half the processors, between 2 and 4: enough to hash in parallel without taking the machine.
    static size_t defaultThreads();
    size_t threads() const { return threads_; }

    //! Runs `job()` on a pool thread; the awaiting coroutine resumes on its own executor with the
    //! job's return value.
    template <typename F>
    asio::awaitable<std::invoke_result_t<F&>> run(F job);

    //! Runs `job(i)` for every i in [0, count) spread over the pool threads and resumes once all have
    //! finished. `job` is called from several threads at once, with distinct indices. The first
    //! exception (by index) is rethrown; the other calls still run.
    template <typename F>
    asio::awaitable<void> forEach(size_t count, F job);

    //! Finishes the jobs already posted and ends the threads.
    void join();

  private:
    template <typename R>
    struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
    };

    size_t threads_;
    asio::thread_pool pool_;
};

template <typename F>
asio::awaitable<std::invoke_result_t<F&>> WorkerPool::run(F job) {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto initiate = [this](auto handler, F fn) {
        // The loop's executor, holding its outstanding-work count until the result is delivered.
        auto home =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        asio::post(pool_, [handler = std::move(handler), fn = std::move(fn), home]() mutable {
            Outcome<Value> outcome;
            try {
                if constexpr (std::is_void_v<R>) {
                    fn();
                    outcome.value.emplace(true);
                } else {
                    outcome.value.emplace(fn());
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            asio::post(home, [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                std::move(handler)(std::move(outcome));
            });
        });
    };
    Outcome<Value> outcome =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(Outcome<Value>)>(
            std::move(initiate), asio::use_awaitable, std::move(job));
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}

template <typename F>
asio::awaitable<void> WorkerPool::forEach(size_t count, F job) {
    if (count == 0) co_return;
    struct Shared {
        Shared(F f, size_t n) : fn(std::move(f)), left(n), errors(n) {}
        F fn;
        std::atomic<size_t> left;
        std::vector<std::exception_ptr> errors;  //!< one slot per index: no two threads share one
    };
    auto shared = std::make_shared<Shared>(std::move(job), count);
    auto initiate = [this, count, shared](auto handler) {
        auto home =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto done = std::make_shared<decltype(handler)>(std::move(handler));
        for (size_t i = 0; i < count; ++i) {
            asio::post(pool_, [shared, done, home, i]() {
                try {
                    shared->fn(i);
                } catch (...) {
                    shared->errors[i] = std::current_exception();
                }
                // The last one to finish sees every other slot written (acquire-release on `left`).
                if (shared->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
                asio::post(home, [done]() mutable { std::move (*done)(); });
            });
        }
    };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(initiate),
                                                                         asio::use_awaitable);
    for (auto& error : shared->errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace velkarin::common

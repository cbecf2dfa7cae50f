#include "velkarin/common/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

namespace velkarin::common {
namespace {

using namespace std::chrono_literals;

// Runs `body` as a coroutine on a fresh loop until it ends; fails the test if it outlives `limit`.
template <typename F>
void onLoop(WorkerPool& pool, F body, std::chrono::seconds limit = std::chrono::seconds(30)) {
    asio::io_context io;
    bool finished = false;
    std::exception_ptr error;
    asio::co_spawn(io, body(pool), [&](std::exception_ptr e) {
        finished = true;
        error = e;
    });
    io.run_for(limit);
    ASSERT_TRUE(finished) << "the coroutine did not finish";
    if (error) std::rethrow_exception(error);
}

TEST(WorkerPool, RunReturnsTheJobsValueBackOnTheLoopThread) {
    WorkerPool pool(2);
    onLoop(pool, [](WorkerPool& p) -> asio::awaitable<void> {
        const auto loopThread = std::this_thread::get_id();
        // Jobs are named before they are awaited (see the header).
        auto pair = [] { return std::make_pair(std::string("kırk iki"), std::this_thread::get_id()); };
        auto [value, jobThread] = co_await p.run(std::move(pair));
        EXPECT_EQ(value, "kırk iki");
        EXPECT_NE(jobThread, loopThread);
        EXPECT_EQ(std::this_thread::get_id(), loopThread);
        // A move-only value travels too, and a void job completes.
        auto makeOwned = [] { return std::make_unique<int>(7); };
        auto owned = co_await p.run(std::move(makeOwned));
        EXPECT_EQ(*owned, 7);
        auto nothing = [] {};
        co_await p.run(std::move(nothing));
    });
}

TEST(WorkerPool, ExceptionsOfAJobAreRethrownAtTheAwait) {
    WorkerPool pool(1);
    onLoop(pool, [](WorkerPool& p) -> asio::awaitable<void> {
        auto throwing = []() -> int { throw std::runtime_error("kırıldı"); };
        auto one = [] { return 1; };
        EXPECT_THROW(co_await p.run(std::move(throwing)), std::runtime_error);
        EXPECT_EQ(co_await p.run(std::move(one)), 1);  // the pool goes on after a failed job
    });
}

TEST(WorkerPool, TheLoopKeepsServingWhileAJobBlocks) {
    WorkerPool pool(1);
    onLoop(pool, [](WorkerPool& p) -> asio::awaitable<void> {
        auto release = std::make_shared<std::promise<void>>();
        auto released = release->get_future().share();
        auto executor = co_await asio::this_coro::executor;
        int ticks = 0;
        // A timer on the loop ticks while the only pool thread is held; it then lets the job go.
        asio::co_spawn(
            executor,
            [&ticks, release, executor]() -> asio::awaitable<void> {
                asio::steady_timer timer(executor);
                for (; ticks < 5; ++ticks) {
                    timer.expires_after(1ms);
                    co_await timer.async_wait(asio::use_awaitable);
                }
                release->set_value();
            },
            asio::detached);
        auto wait = [released] { released.wait(); };
        co_await p.run(std::move(wait));
        EXPECT_EQ(ticks, 5);
    });
}

TEST(WorkerPool, ForEachCoversEveryIndexOnSeveralThreads) {
    WorkerPool pool(3);
    onLoop(pool, [](WorkerPool& p) -> asio::awaitable<void> {
        constexpr size_t kCount = 200;
        auto seen = std::make_shared<std::vector<std::atomic<int>>>(kCount);
        auto threads = std::make_shared<std::vector<std::thread::id>>(kCount);
        auto started = std::make_shared<std::atomic<int>>(0);
        auto job = [seen, threads, started](size_t i) {
            // The first three wait for each other: they can only all start on distinct threads.
            if (i < 3) {
                started->fetch_add(1);
                const auto deadline = std::chrono::steady_clock::now() + 20s;
                while (started->load() < 3 && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
            (*seen)[i].fetch_add(1);
            (*threads)[i] = std::this_thread::get_id();
        };
        co_await p.forEach(kCount, std::move(job));
        for (size_t i = 0; i < kCount; ++i) EXPECT_EQ((*seen)[i].load(), 1) << i;
        EXPECT_EQ(std::set<std::thread::id>(threads->begin(), threads->begin() + 3).size(), 3u);
        auto never = [](size_t) { ADD_FAILURE() << "no index to run"; };
        co_await p.forEach(0, std::move(never));
    });
}

TEST(WorkerPool, ForEachRethrowsTheFirstFailureAfterAllRan) {
    WorkerPool pool(2);
    onLoop(pool, [](WorkerPool& p) -> asio::awaitable<void> {
        auto ran = std::make_shared<std::atomic<int>>(0);
        try {
            auto job = [ran](size_t i) {
                ran->fetch_add(1);
                if (i == 4 || i == 7) throw std::runtime_error("index " + std::to_string(i));
            };
            co_await p.forEach(10, std::move(job));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "index 4");
        }
        EXPECT_EQ(ran->load(), 10);
    });
}

TEST(WorkerPool, JoinFinishesPostedJobsAndTheirResultsReachTheLoop) {
    asio::io_context io;
    auto pool = std::make_unique<WorkerPool>(2);
    std::vector<int> results;
    for (int i = 0; i < 8; ++i) {
        asio::co_spawn(
            io,
            [&pool, &results, i]() -> asio::awaitable<void> {
                auto job = [i] {
                    std::this_thread::sleep_for(2ms);
                    return i;
                };
                results.push_back(co_await pool->run(std::move(job)));
            },
            asio::detached);
    }
    io.poll();     // starts the coroutines, which post their jobs
    pool.reset();  // joins: every job has run and posted its result
    io.run();      // returns once the results are delivered: nothing is left outstanding
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(WorkerPool, DefaultSizeIsAFewThreads) {
    EXPECT_GE(WorkerPool::defaultThreads(), 2u);
    EXPECT_LE(WorkerPool::defaultThreads(), 4u);
    EXPECT_EQ(WorkerPool(0).threads(), 1u);
}

}  // namespace
}  // namespace velkarin::common

// Huge-page blocks for large data, and JSON values built in them.
#include "velkarin/common/large_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace velkarin::common {
namespace {

TEST(LargeMemory, ABlockIsAlignedWritableThroughoutAndGivesBackWhatIsPastTheKeptRoom) {
    LargeBlock block(3 * kLargePageBytes + 1);
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(block.capacity(), 4 * kLargePageBytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kLargePageBytes, 0u);
    EXPECT_EQ(block.data()[block.capacity() - 1], 0);  // fresh pages read as zeros
    for (size_t i = 0; i < block.capacity(); i += 4096) block.data()[i] = 'x';
    block.data()[block.capacity() - 1] = 'y';

    block.release(kLargePageBytes + 10);  // rounded up: the first two huge pages stay
    EXPECT_EQ(block.data()[0], 'x');
    EXPECT_EQ(block.data()[2 * kLargePageBytes - 4096], 'x');
    EXPECT_EQ(block.data()[2 * kLargePageBytes], 0);
    EXPECT_EQ(block.data()[block.capacity() - 1], 0);

    LargeBlock moved(std::move(block));
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.capacity(), 0u);
    EXPECT_EQ(moved.data()[0], 'x');
    LargeBlock assigned(kLargePageBytes);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.data()[0], 'x');
    EXPECT_EQ(LargeBlock(0).data(), nullptr);
}

TEST(LargeMemory, ValuesParsedIntoLargeStorageEqualTheHeapOnesAndDieOnAnyThread) {
    const std::string big(3 * kLargeAllocationBytes + 7, 'q');
    const std::string text = R"({"t":"mirror","files":[{"path":"a.png","base64":")" + big + R"("}],"n":1})";
    auto onHeap = parseJson(text);
    auto large = parseLargeJson(text);
    ASSERT_TRUE(onHeap.ok());
    ASSERT_TRUE(large.ok()) << large.message();
    EXPECT_EQ(*large, *onHeap);
    EXPECT_TRUE(*large->storage() == *largeValueStorage());
    auto& stored = large->at("files").at(0).at("base64").as_string();
    stored[0] = 'r';  // writable, and still whole
    EXPECT_EQ(stored.size(), big.size());
    EXPECT_EQ(stored.back(), 'q');

    // Mirror calls are carried out, and their values freed, on pool threads.
    std::thread elsewhere(
        [value = std::move(*large)]() mutable { value.at("files").at(0).at("base64") = nullptr; });
    elsewhere.join();
    // The same rules as parseJson: refusals, and a lone surrogate escape read as U+FFFD.
    EXPECT_FALSE(parseLargeJson("{\"a\":\"" + big).ok());
    JsonRefusal why = JsonRefusal::Syntax;
    EXPECT_FALSE(parseLargeJson(std::string(kJsonMaxDepth + 1, '['), &why).ok());
    EXPECT_EQ(why, JsonRefusal::TooDeep);
    auto lone = parseLargeJson(R"(["\ud800"])");
    ASSERT_TRUE(lone.ok());
    EXPECT_EQ(lone->at(0).as_string(), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace velkarin::common

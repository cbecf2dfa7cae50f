// Pausing the agents hides the cursor overlay (resuming does not show it: the next action does).
#include <gtest/gtest.h>

#include "cu_support.hpp"
#include "supervision/runner.hpp"
#include "test_support.hpp"

namespace velkarin::desktop {
namespace {

TEST(Pause, HidesTheCursorOverlay) {
    asio::thread_pool pool(1);
    auto overlay = std::make_shared<testing::RecordingOverlay>();
    auto cu =
        std::make_shared<ComputerUse>(ComputerUse{std::make_shared<testing::RecordingBackend>(), overlay});
    velkarin::testing::TempDir dir;
    // Not paired: pausing and resuming start and stop no node.
    auto state = testing::unpaired_state(dir.path(), pool.get_executor(), cu);
    ASSERT_TRUE(update_cursor_overlay(*overlay, {.x = 5, .y = 6, .action = "click"}));
    const size_t before = overlay->steps().size();
    EXPECT_TRUE(toggle_pause(state));
    EXPECT_EQ(overlay->steps().size(), before + 1);
    EXPECT_EQ(overlay->steps().back(), "hide");
    EXPECT_FALSE(toggle_pause(state));
    EXPECT_EQ(overlay->steps().size(), before + 1);
    state.reset();
    pool.join();
}

}  // namespace
}  // namespace velkarin::desktop

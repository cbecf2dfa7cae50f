// The overlay's update logic against a recording window.
#include <gtest/gtest.h>

#include "computer_use/cursor_overlay.hpp"
#include "cu_support.hpp"

namespace velkarin::desktop {
namespace {

using testing::RecordingOverlay;

// Only the position and the action are set; label, agent id and visible stay unset, which is why
// they appear as null in the sent JSON.
CursorOverlayPayload at(int32_t x, int32_t y, std::string action = "move") {
    return {.x = x, .y = y, .action = std::move(action)};
}

// The window is created once and each update repeats ignore, move, show and send; the window sits
// 14 to the right of and 14 below the point, so (10, 20) places it at 24, 34, while the sent
// payload keeps the raw point.
TEST(CursorOverlay, FirstUpdateCreatesLaterOnesReuse) {
    RecordingOverlay overlay;
    ASSERT_TRUE(update_cursor_overlay(overlay, at(10, 20)));
    ASSERT_TRUE(update_cursor_overlay(overlay, at(30, 40, "click")));
    EXPECT_EQ(overlay.creations(), 1);
    EXPECT_EQ(overlay.steps(),
              (std::vector<std::string>{
                  "create", "ignore", "move 24 34", "show",
                  R"(send {"x":10,"y":20,"action":"move","label":null,"agentId":null,"visible":null})",
                  "ignore", "move 44 54", "show",
                  R"(send {"x":30,"y":40,"action":"click","label":null,"agentId":null,"visible":null})"}));
}

TEST(CursorOverlay, PlacementIsClampedTheEventIsNot) {
    // Each case lists x, y, then the expected left and top: 14 is added and the result is kept
    // within 14..16384, so -50 gives 14, 16369 gives 16383, 16371 gives 16384, and the lowest
    // int32 gives 14 without overflowing.
    const std::tuple<int32_t, int32_t, int, int> cases[] = {{-50, 0, 14, 14},
                                                            {20000, 16370, 16384, 16384},
                                                            {16371, 16369, 16384, 16383},
                                                            {0, -2147483647 - 1, 14, 14}};
    for (const auto& [x, y, left, top] : cases) {
        const auto p = overlay_position(x, y);
        EXPECT_EQ(p.x, left) << x;
        EXPECT_EQ(p.y, top) << y;
    }
    RecordingOverlay overlay;
    ASSERT_TRUE(update_cursor_overlay(overlay, at(-50, 20000)));
    EXPECT_EQ(overlay.steps()[2], "move 14 16384");
    EXPECT_EQ(overlay.steps()[4],
              R"(send {"x":-50,"y":20000,"action":"move","label":null,"agentId":null,"visible":null})");
}

// Before the window exists, a visible=false payload or a cursor_hide action does nothing at all;
// after one normal update, each of them hides the window, which gives two "hide" steps and still
// only one creation.
TEST(CursorOverlay, HidesAndHidingBeforeAnyUpdateDoesNothing) {
    RecordingOverlay overlay;
    hide_cursor_overlay(overlay);
    auto invisible = at(5, 5);
    invisible.visible = false;
    ASSERT_TRUE(update_cursor_overlay(overlay, invisible));
    ASSERT_TRUE(update_cursor_overlay(overlay, at(5, 5, "cursor_hide")));
    EXPECT_TRUE(overlay.steps().empty());
    EXPECT_EQ(overlay.creations(), 0);

    ASSERT_TRUE(update_cursor_overlay(overlay, at(5, 5)));
    ASSERT_TRUE(update_cursor_overlay(overlay, invisible));
    ASSERT_TRUE(update_cursor_overlay(overlay, at(5, 5, "cursor_hide")));
    const auto steps = overlay.steps();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "hide"), 2);
    EXPECT_EQ(overlay.creations(), 1);
}

TEST(CursorOverlay, CreationFailure) {
    RecordingOverlay overlay;
    // When creation is refused, the update fails with a fixed prefix placed before the window's
    // own message.
    overlay.refuse_creation = "cannot open display";
    auto s = update_cursor_overlay(overlay, at(1, 1));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message(), "İmleç katmanı açılamadı: cannot open display");
}

TEST(CursorOverlay, PayloadJson) {
    // Reading accepts agent_id, writes agentId, and drops unknown members such as "z"; a missing
    // or fractional x, a missing action, a non-boolean visible, a non-string label, or a top level
    // that is not an object all fail.
    auto read = overlay_payload_from_json(common::json::parse(
        R"({"x":-1,"y":2,"action":"type","label":null,"agent_id":"zeynep","visible":true,"z":1})"));
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(common::stringifyJson(to_json(*read)),
              R"({"x":-1,"y":2,"action":"type","label":null,"agentId":"zeynep","visible":true})");
    for (const char* bad :
         {R"({"y":2,"action":"a"})", R"({"x":1.5,"y":2,"action":"a"})", R"({"x":1,"y":2})",
          R"({"x":1,"y":2,"action":"a","visible":"no"})", R"({"x":1,"y":2,"action":"a","label":3})", R"([])"})
        EXPECT_FALSE(overlay_payload_from_json(common::json::parse(bad))) << bad;
}

}  // namespace
}  // namespace velkarin::desktop

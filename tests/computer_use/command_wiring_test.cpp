// The pages' computer-use commands reach the computer-use side through the command surface, off
// the window thread: an action is carried out by the platform's tools and moves the overlay, a
// capture answers its payload, and a refusal of the tools reaches the page as the rejection.
#include <gtest/gtest.h>

#include "app/app_info.hpp"
#include "commands/command_surface.hpp"
#include "cu_support.hpp"
#include "shell/fake_shell.hpp"
#include "test_support.hpp"

namespace velkarin::desktop {
namespace {

TEST(ComputerUseCommands, ReachTheToolsAndTheOverlayThroughTheSurface) {
    asio::thread_pool pool(2);
    auto backend = std::make_shared<testing::RecordingBackend>();
    auto overlay = std::make_shared<testing::RecordingOverlay>();
    auto cu = std::make_shared<ComputerUse>(ComputerUse{backend, overlay});
    velkarin::testing::TempDir dir;
    auto state = testing::unpaired_state(dir.path(), pool.get_executor(), cu);
    auto shell = std::make_shared<FakeShell>();
    auto surface = std::make_shared<CommandSurface>(state, shell);
    shell->on_page_call(
        [surface](PageCall call, Respond respond) { surface->invoke(call, std::move(respond)); });
    const Caller local{"main", std::string(kAssetOrigin)};

    const auto act =
        shell->page_call(local, "desktop_computer_use_act", R"({"payload":{"type":"click","x":40,"y":50}})");
    ASSERT_TRUE(act.ok) << act.body;
    EXPECT_EQ(backend->calls(), std::vector<std::string>{"click 40 50"});
    EXPECT_FALSE(overlay->steps().empty()) << "the overlay shows where the agent acts";

    const auto shot = shell->page_call(local, "desktop_screenshot");
    ASSERT_TRUE(shot.ok) << shot.body;
    EXPECT_NE(shot.body.find("image/png"), std::string::npos) << shot.body;

    const auto hide = shell->page_call(local, "desktop_cursor_overlay",
                                       R"({"payload":{"x":0,"y":0,"action":"move","visible":false}})");
    EXPECT_TRUE(hide.ok) << hide.body;
    EXPECT_EQ(overlay->steps().back(), "hide");

    backend->refuse_with("araç reddetti");
    const auto refused =
        shell->page_call(local, "desktop_computer_use_act", R"({"payload":{"type":"click","x":1,"y":2}})");
    EXPECT_NE(refused.body.find("araç reddetti"), std::string::npos) << refused.body;

    shell->on_page_call(nullptr);
    surface.reset();
    state.reset();
    pool.join();
}

}  // namespace
}  // namespace velkarin::desktop

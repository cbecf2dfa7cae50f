// The overlay page's script run by Node.js against a stand-in of its elements: labels, the agent
// badge, the recorded action and the click pulse, through the shell's event and the global function.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.hpp"
#include "velkarin/common/find_on_path.hpp"
#include "velkarin/common/json.hpp"

namespace velkarin::desktop {
namespace {

struct Shown {
    std::string agent, text, action;
    int64_t pulses;
};

std::vector<Shown> run_page(const std::string& steps) {
    const auto node = common::findOnPath("node", common::currentEnvironment(), "linux");
    if (!node) return {};
    const std::string source = VELKARIN_SOURCE_DIR;
    const auto result =
        velkarin::testing::runProcess({*node, source + "/tests/computer_use/pages/overlay_page_harness.js",
                                       source + "/apps/desktop/pages", steps});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<Shown> shown;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto v = common::json::parse(line).as_object();
        shown.push_back({std::string(v.at("agent").as_string()), std::string(v.at("text").as_string()),
                         std::string(v.at("action").as_string()), v.at("pulses").as_int64()});
    }
    return shown;
}

TEST(OverlayPage, LabelsBadgeAndPulse) {
    if (!common::findOnPath("node", common::currentEnvironment(), "linux")) GTEST_SKIP() << "no Node.js";
    const auto shown = run_page(R"([
      {"via":"event","payload":{"x":1,"y":2,"action":"click","label":null,"agentId":null,"visible":true}},
      {"via":"function","payload":{"x":1,"y":2,"action":"type","agentId":"  @zeynep "}},
      {"via":"event","payload":{"x":1,"y":2,"action":"double_click","agentId":"ayse","label":"  Kaydet  "}},
      {"via":"event","payload":{"x":1,"y":2,"action":"drag"}},
      {"via":"event","payload":{"x":1,"y":2,"action":"","label":"   "}},
      {"via":"event","payload":"not an object"},
      {"via":"function","payload":null},
      {"via":"event","payload":{"action":"right_click","agentId":""}},
      {"via":"event","payload":{"action":"cursor_show","agentId":5}},
      {"via":"event","payload":{"action":"toString"}}
    ])");
    ASSERT_EQ(shown.size(), 10u);
    const Shown expected[] = {
        {"@ajan", "tıklıyor", "click", 1},      {"@zeynep", "yazıyor", "type", 1},
        {"@ayse", "Kaydet", "double_click", 2}, {"@ajan", "drag", "drag", 2},
        {"@ajan", "konumlanıyor", "move", 2},   {"@ajan", "konumlanıyor", "move", 2},
        {"@ajan", "konumlanıyor", "move", 2},   {"@ajan", "sağ tıklıyor", "right_click", 3},
        {"@ajan", "etkin", "cursor_show", 3},   {"@ajan", "toString", "toString", 3},
    };
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].agent, expected[i].agent) << i;
        EXPECT_EQ(shown[i].text, expected[i].text) << i;
        EXPECT_EQ(shown[i].action, expected[i].action) << i;
        EXPECT_EQ(shown[i].pulses, expected[i].pulses) << i;
    }
}

}  // namespace
}  // namespace velkarin::desktop

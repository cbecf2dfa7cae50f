// The real velkarin-node, launched from the desktop's resource folder of the build, against the
// real devpanel.
#include <signal.h>

#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "devpanel_fixture.hpp"
#include "process_support.hpp"
#include "supervision/runner.hpp"
#include "supervision/texts.hpp"
#include "velkarin/common/atomic_file.hpp"

namespace velkarin::desktop {
namespace {

using testing::StateFixture;
using testing::wait_until;

AppConfig paired_to(const std::string& panel, const std::string& token) {
    AppConfig c;
    c.panel_url = panel;
    c.device_id = "dev_desktop";
    c.token = token;
    return c;
}

// A device counts when the panel lists it as connected with at least `connections` connections so
// far; after a restart the test asks for 2, so the first connection alone does not satisfy it.
bool connected(velkarin::testing::DevpanelFixture& panel, const std::string& id, int64_t connections) {
    for (const auto& d : panel.devices()) {
        const auto& o = d.as_object();
        if (o.at("deviceId").as_string() == id && o.at("connected").as_bool() &&
            o.at("connections").to_number<int64_t>() >= connections)
            return true;
    }
    return false;
}

TEST(RealNode, SupervisedKilledAndRestarted) {
    velkarin::testing::DevpanelFixture panel;
    panel.registerDevice("desktop-token", "dev_desktop");
    StateFixture f;
    f.build(velkarin::testing::builtProgram("runner/velkarin-node"), paired_to(panel.url(), "desktop-token"));
    start_runner(f.state);
    // start_runner has already set the status to online by the time it returns.
    ASSERT_EQ(f.status(), "online");
    ASSERT_TRUE(wait_until([&] { return connected(panel, "dev_desktop", 1); })) << panel.output();

    const pid_t first = *sidecar_status(*f.state).pid;
    ::kill(first, SIGKILL);
    // After SIGKILL the runner must notice the death and count exactly one restart before the new
    // node connects.
    ASSERT_TRUE(wait_until([&] { return f.state->restarts.load() == 1; }));
    ASSERT_TRUE(wait_until([&] { return connected(panel, "dev_desktop", 2); })) << panel.output();
    const auto status = sidecar_status(*f.state);
    EXPECT_TRUE(status.running);
    EXPECT_NE(*status.pid, first);
    EXPECT_EQ(status.status, "online");
    // procStat finding nothing means the killed node was reaped, not left as a zombie.
    EXPECT_FALSE(velkarin::testing::procStat(first)) << "the killed node was not reaped";
    // The node's JSON log lines went to the log file.
    EXPECT_NE(common::readWholeFile(f.settings_dir() / "dugum.log")->find("{\"at\":"), std::string::npos);
}

TEST(RealNode, RefusedTokenEndsWithStatusThree) {
    velkarin::testing::DevpanelFixture panel;
    StateFixture f;
    f.build(velkarin::testing::builtProgram("runner/velkarin-node"), paired_to(panel.url(), "unknown-token"));
    start_runner(f.state);
    // With a token the panel does not know, the node ends and the status turns to the refusal
    // text; the node log is printed on failure.
    ASSERT_TRUE(wait_until([&] { return f.status() == texts::kPairingRefused; }, std::chrono::seconds(30)))
        << f.status() << "\n"
        << *common::readWholeFile(f.settings_dir() / "dugum.log");
}

}  // namespace
}  // namespace velkarin::desktop

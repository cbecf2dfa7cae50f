#include "velkarin/protocol/trust_gate.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <optional>
#include <string>

namespace velkarin::protocol {
namespace {

constexpr const char* kPaused =
    "Masaüstü uygulamasında Duraklat açık; kullanıcı devam ettirene kadar hiçbir eylem yapılmaz.";
constexpr const char* kReadOnly = "Bu cihaz yalnız okumaya açık.";
constexpr const char* kApprovalGate = "Onay kapısı: kullanıcı onayı olmadan yazma yapılmaz.";
constexpr const char* kRuns = "";  // allowed

constexpr GateState kReadLevel{false, DeviceLevel::Read, true};
constexpr GateState kApprove{false, DeviceLevel::Approve, true};
constexpr GateState kAutoFloorOn{false, DeviceLevel::Auto, true};
constexpr GateState kAutoFloorOff{false, DeviceLevel::Auto, false};
constexpr GateState kPausedAuto{true, DeviceLevel::Auto, false};

struct GateCase {
    const char* name;
    GateState state;
    const char* action;
    const char* params;
    std::optional<std::string> approvalId;
    const char* refusal;  //!< empty: the action runs
};

std::ostream& operator<<(std::ostream& os, const GateCase& c) {
    return os << c.name;
}

class LocalGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(LocalGate, Decides) {
    const auto& c = GetParam();
    const auto params = boost::json::parse(c.params).as_object();
    const std::optional<std::string_view> approval =
        c.approvalId ? std::optional<std::string_view>(*c.approvalId) : std::nullopt;
    const GateDecision got = localGate(c.state, c.action, params, approval);
    const std::string expected = c.refusal;
    EXPECT_EQ(got.allowed, expected.empty());
    EXPECT_EQ(got.refusal, expected);
}

const char* const kSudo = R"({"command":"sudo ls"})";
const char* const kCiWrite = R"({"path":".github/workflows/ci.yml","content":"on: push"})";
const char* const kPlainWrite = R"({"path":"notes.md","content":"x"})";

INSTANTIATE_TEST_SUITE_P(
    OrderOfChecks, LocalGate,
    ::testing::Values(
        // 1. Pause comes first, before reading actions and whatever the approval.
        GateCase{"paused_read", kPausedAuto, "read_file", R"({"path":"a"})", std::nullopt, kPaused},
        GateCase{"paused_approved", kPausedAuto, "write_file", kPlainWrite, "apr-1", kPaused},
        GateCase{
            "paused_read_level", {true, DeviceLevel::Read, true}, "screenshot", "{}", std::nullopt, kPaused},
        // 2. Reading actions run at every level.
        GateCase{"read_at_read", kReadLevel, "read_file", R"({"path":".env"})", std::nullopt, kRuns},
        GateCase{"list_at_approve", kApprove, "list_dir", R"({"path":"/"})", std::nullopt, kRuns},
        GateCase{"browser_read_at_auto", kAutoFloorOn, "browser_read", "{}", std::nullopt, kRuns},
        // 3. Level "read" refuses every acting action, even approved ones.
        GateCase{"write_at_read", kReadLevel, "write_file", kPlainWrite, std::nullopt, kReadOnly},
        GateCase{"sudo_at_read_approved", kReadLevel, "run_command", kSudo, "apr-1", kReadOnly},
        GateCase{"url_at_read", kReadLevel, "open_url", R"({"url":"https://x.example"})", std::nullopt,
                 kReadOnly},
        // 4. Level "approve" needs an approval before the permanent check.
        GateCase{"write_at_approve", kApprove, "write_file", kPlainWrite, std::nullopt, kApprovalGate},
        GateCase{"ci_at_approve", kApprove, "write_file", kCiWrite, std::nullopt, kApprovalGate},
        GateCase{"ci_at_approve_approved", kApprove, "write_file", kCiWrite, "apr-1", kRuns},
        GateCase{"sudo_at_approve_approved", kApprove, "run_command", kSudo, "apr-1", kRuns},
        // 5. Permanent bans hold at "auto" whatever the hard floor.
        GateCase{"ci_at_auto", kAutoFloorOn, "write_file", kCiWrite, std::nullopt,
                 "Kalıcı yasak (onay sistemi: CI / kod sahipliği (sert kısıt)): kullanıcı onayı gerekli."},
        GateCase{"ci_at_auto_floor_off", kAutoFloorOff, "write_file", kCiWrite, std::nullopt,
                 "Kalıcı yasak (onay sistemi: CI / kod sahipliği (sert kısıt)): kullanıcı onayı gerekli."},
        GateCase{"cat_env_at_auto", kAutoFloorOff, "run_command", R"({"command":"cat .env"})", std::nullopt,
                 "Kalıcı yasak (onay sistemi: anahtar dosyası): kullanıcı onayı gerekli."},
        GateCase{"ci_at_auto_approved", kAutoFloorOn, "write_file", kCiWrite, "apr-1", kRuns},
        // 6. Floor actions need an approval only while the hard floor is on.
        GateCase{"sudo_floor_on", kAutoFloorOn, "run_command", kSudo, std::nullopt,
                 "Sert sınır (yönetici yetkisi): kullanıcı onayı gerekli."},
        GateCase{"sudo_floor_on_approved", kAutoFloorOn, "run_command", kSudo, "apr-1", kRuns},
        GateCase{"sudo_floor_off", kAutoFloorOff, "run_command", kSudo, std::nullopt, kRuns},
        GateCase{"shortcut_floor_on", kAutoFloorOn, "desktop_act", R"({"type":"key","key":" Cmd+Q "})",
                 std::nullopt, "Sert sınır (sistem kısayolu): kullanıcı onayı gerekli."},
        GateCase{"rm_floor_on", kAutoFloorOn, "run_command", R"({"command":"rm -rf build"})", std::nullopt,
                 "Sert sınır (silme): kullanıcı onayı gerekli."},
        // 7. Everything else runs at "auto".
        GateCase{"write_at_auto", kAutoFloorOn, "write_file", kPlainWrite, std::nullopt, kRuns},
        GateCase{"push_at_auto", kAutoFloorOn, "run_command", R"({"command":"git push origin main"})",
                 std::nullopt, kRuns},
        GateCase{"click_at_auto", kAutoFloorOn, "browser_act", R"({"type":"click","index":1})", std::nullopt,
                 kRuns},
        // An empty approval id approves nothing.
        GateCase{"empty_approval_approve", kApprove, "write_file", kPlainWrite, "", kApprovalGate},
        GateCase{"empty_approval_floor", kAutoFloorOn, "run_command", kSudo, "",
                 "Sert sınır (yönetici yetkisi): kullanıcı onayı gerekli."}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST(GateClassified, FallbackReasons) {
    const ActionClass permanentNoReason{ActionKind::Floor, std::nullopt, true};
    const ActionClass floorNoReason{ActionKind::Floor, std::nullopt, false};
    EXPECT_EQ(gateClassified(kAutoFloorOn, permanentNoReason, std::nullopt).refusal,
              "Kalıcı yasak (onay sistemi): kullanıcı onayı gerekli.");
    EXPECT_EQ(gateClassified(kAutoFloorOn, floorNoReason, std::nullopt).refusal,
              "Sert sınır (riskli): kullanıcı onayı gerekli.");
    EXPECT_TRUE(gateClassified(kAutoFloorOff, floorNoReason, std::nullopt).allowed);
    EXPECT_FALSE(gateClassified(kAutoFloorOff, permanentNoReason, std::nullopt).allowed);
}

TEST(GateClassified, DefaultStateIsReadWithTheFloorOn) {
    const GateState fresh;
    EXPECT_EQ(gateClassified(fresh, {ActionKind::Write, std::nullopt, false}, std::nullopt).refusal,
              kReadOnly);
    EXPECT_TRUE(gateClassified(fresh, {ActionKind::Read, std::nullopt, false}, std::nullopt).allowed);
}

}  // namespace
}  // namespace velkarin::protocol

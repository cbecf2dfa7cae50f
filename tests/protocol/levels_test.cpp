/*
 * Checks the device-level helpers: how each DeviceLevel maps to its wire name and label, strict
 * name parsing, how a message's "level" and "hardFloor" members become a level and a floor flag,
 * and which action names count as read-only. Every test is table-driven and streams the input into
 * failures, so the output names a broken row.
 */
#include "velkarin/protocol/levels.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace velkarin::protocol {
namespace {

// as_object throws when the parsed text is not an object, so every row fed through obj must be an
// object literal.
boost::json::object obj(const char* text) {
    return boost::json::parse(text).as_object();
}

TEST(Levels, NamesAndLabels) {
    struct Row {
        DeviceLevel level;
        const char* name;
        const char* label;
    };
    // The round trip from level to name and back through parseDeviceLevel shows that the parser
    // accepts exactly the names levelName produces.
    for (const Row& r :
         {Row{DeviceLevel::Read, "read", "Yalnız oku"}, Row{DeviceLevel::Approve, "approve", "Onay kapısı"},
          Row{DeviceLevel::Auto, "auto", "Tam otomatik"}}) {
        EXPECT_EQ(levelName(r.level), r.name);
        EXPECT_EQ(levelLabel(r.level), r.label);
        EXPECT_EQ(parseDeviceLevel(r.name), r.level);
    }
    // A size of 3 ties the label table to the three rows above, so adding a level without adding a
    // row here fails.
    EXPECT_EQ(DEVICE_LEVEL_LABELS.size(), 3u);
}

TEST(Levels, ParseAcceptsOnlyTheExactNames) {
    // Parsing is exact and case-sensitive, so "AUTO", padded names and near misses all give
    // nullopt rather than a nearby level.
    for (const char* bad : {"", "Read", "AUTO", " auto", "auto ", "full", "approved"}) {
        EXPECT_EQ(parseDeviceLevel(bad), std::nullopt) << bad;
    }
}

TEST(Levels, LevelFromMessage) {
    struct Row {
        const char* message;
        DeviceLevel absent;
        DeviceLevel expected;
    };
    // The second column is the caller's default, used only when "level" is absent or null. A value
    // that is present but not an exact name falls to Read whatever the default is: "AUTO" with
    // default Auto still gives Read.
    const Row rows[] = {
        {R"({})", DeviceLevel::Read, DeviceLevel::Read},
        {R"({"level":null})", DeviceLevel::Read, DeviceLevel::Read},
        {R"({"level":"auto"})", DeviceLevel::Read, DeviceLevel::Auto},
        {R"({"level":"approve"})", DeviceLevel::Read, DeviceLevel::Approve},
        {R"({"level":"read"})", DeviceLevel::Approve, DeviceLevel::Read},
        // A pairing answer without a level means "approve"; the caller says so.
        {R"({})", DeviceLevel::Approve, DeviceLevel::Approve},
        {R"({"level":null})", DeviceLevel::Approve, DeviceLevel::Approve},
        // Anything else is the narrowest level, never the caller's default.
        {R"({"level":"AUTO"})", DeviceLevel::Auto, DeviceLevel::Read},
        {R"({"level":"full"})", DeviceLevel::Approve, DeviceLevel::Read},
        {R"({"level":2})", DeviceLevel::Auto, DeviceLevel::Read},
        {R"({"level":true})", DeviceLevel::Auto, DeviceLevel::Read},
        {R"({"level":["auto"]})", DeviceLevel::Auto, DeviceLevel::Read},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(levelFromMessage(obj(r.message), r.absent), r.expected) << r.message;
    }
}

TEST(Levels, OnlyAnExplicitFalseSwitchesTheHardFloorOff) {
    struct Row {
        const char* message;
        bool expected;
    };
    // The floor stays on unless hardFloor is the JSON boolean false, so the string "false", 0 and
    // null all keep it on.
    const Row rows[] = {
        {R"({})", true},
        {R"({"hardFloor":true})", true},
        {R"({"hardFloor":false})", false},
        {R"({"hardFloor":null})", true},
        {R"({"hardFloor":"false"})", true},
        {R"({"hardFloor":0})", true},
        {R"({"level":"auto","hardFloor":false})", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(hardFloorFromMessage(obj(r.message)), r.expected) << r.message;
    }
}

TEST(Levels, ReadActions) {
    for (const char* a : {"read_file", "list_dir", "screenshot", "browser_read"}) {
        EXPECT_TRUE(isReadAction(a)) << a;
    }
    for (const char* a :
         {"write_file", "run_command", "open_url", "browser_act", "desktop_act", "", "READ_FILE"}) {
        EXPECT_FALSE(isReadAction(a)) << a;
    }
}

}  // namespace
}  // namespace velkarin::protocol

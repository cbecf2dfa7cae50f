// Desktop actions with recording tools and overlay: reading requests, the range check, the order of
// overlay and tool, every message.
#include <gtest/gtest.h>

#include "computer_use/commands.hpp"
#include "computer_use/desktop_action.hpp"
#include "cu_support.hpp"

namespace velkarin::desktop {
namespace {

using testing::RecordingBackend;
using testing::RecordingOverlay;

// Each Desk has its own recording backend and overlay shared with a ComputerUse, so every case
// starts with empty records.
struct Desk {
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::shared_ptr<RecordingOverlay> overlay = std::make_shared<RecordingOverlay>();
    ComputerUse cu{backend, overlay};

    common::Result<DesktopActionResponse> act(std::string_view body) {
        auto request = read_desktop_action(body);
        // Parse errors get the "invalid: " prefix here, so a test can tell a rejected body apart
        // from an action's own error.
        if (!request) return common::fail("invalid: " + request.message());
        return execute_desktop_action(cu, *request);
    }
};

TEST(DesktopActionRead, MembersAndAliases) {
    // The snake_case aliases action_type, delta_y and agent_id fill the same members as type,
    // deltaY and agentId; a JSON null key counts as absent, and unknown members are ignored even
    // when they hold repeated keys.
    auto full = read_desktop_action(
        R"({"action_type":"type","x":-5,"y":2147483647,"text":"a\"b","key":null,"delta_y":-3,"label":"L","agent_id":"@a","other":[1,{"x":1,"x":2}]})");
    ASSERT_TRUE(full) << full.message();
    EXPECT_EQ(full->type, "type");
    EXPECT_EQ(full->x, -5);
    EXPECT_EQ(full->y, 2147483647);
    EXPECT_EQ(full->text, "a\"b");
    EXPECT_FALSE(full->key);
    EXPECT_EQ(full->delta_y, -3);
    EXPECT_EQ(full->label, "L");
    EXPECT_EQ(full->agent_id, "@a");
}

TEST(DesktopActionRead, InvalidBodies) {
    // Each body is paired with text its error must contain (an empty string only requires some
    // message): 1e1 and 10.0 are not integers, values beyond int32 fail, and a field given twice,
    // directly or through its alias, is reported under its camelCase name.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {R"({"type":"click","x":10.5})", "`x`"},
        {R"({"type":"click","x":1e1})", "`x`"},
        {R"({"type":"click","x":10.0})", "`x`"},
        {R"({"type":"click","x":"10"})", "`x`"},
        {R"({"type":"click","y":2147483648})", "`y`"},
        {R"({"type":"click","y":-2147483649})", "`y`"},
        {R"({"type":"click","deltaY":true})", "`deltaY`"},
        {R"({"type":"click","x":1,"x":1})", "duplicate field `x`"},
        {R"({"type":"click","action_type":"click"})", "duplicate field `type`"},
        {R"({"type":"click","agentId":"a","agent_id":"b"})", "duplicate field `agentId`"},
        {R"({"type":"scroll","deltaY":1,"delta_y":1})", "duplicate field `deltaY`"},
        {R"({"type":null})", "`type`"},
        {R"({"type":5})", "`type`"},
        {R"({"x":1})", "missing field `type`"},
        {R"({"type":"type","text":5})", "`text`"},
        {R"({"type":"move"}{})", ""},
        {R"("move")", ""},
        {R"(null)", ""},
    };
    for (const auto& [body, problem] : cases) {
        auto read = read_desktop_action(body);
        ASSERT_FALSE(read) << body;
        EXPECT_NE(read.message().find(problem), std::string::npos) << body << " → " << read.message();
        EXPECT_FALSE(read.message().empty());
    }
}

TEST(DesktopAction, ClickShowsTheOverlayThenClicks) {
    Desk d;
    // The label is passed to the overlay with its spaces kept, while the response echoes only the
    // action and the point.
    auto done = d.act(R"({"type":"click","x":100,"y":200,"label":" Kaydet ","agentId":"ayse"})");
    ASSERT_TRUE(done) << done.message();
    EXPECT_EQ(common::stringifyJson(to_json(*done)), R"({"ok":true,"action":"click","x":100,"y":200})");
    EXPECT_EQ(d.backend->calls(), std::vector<std::string>{"click 100 200"});
    EXPECT_EQ(
        d.overlay->steps(),
        (std::vector<std::string>{
            "create", "ignore", "move 114 214", "show",
            R"(send {"x":100,"y":200,"action":"click","label":" Kaydet ","agentId":"ayse","visible":true})"}));
}

TEST(DesktopAction, MessagesAndWhatRuns) {
    struct Case {
        const char* body;
        std::optional<std::string> error;  // nothing: success
        std::vector<std::string> calls;
        bool overlay_touched;
    };
    // Missing coordinates fail before anything runs; the allowed range is 0 to 16384 inclusive,
    // and x is reported first when both are out of range; a move with no point succeeds and
    // touches nothing; scroll touches only the overlay; type and key never touch it; type names
    // are case-sensitive, yet "Click" with a point still reaches the overlay before failing.
    const Case cases[] = {
        {R"({"type":"click"})", "x eksik", {}, false},
        {R"({"type":"click","x":5})", "y eksik", {}, false},
        {R"({"type":"double_click","y":5})", "x eksik", {}, false},
        {R"({"type":"click","x":16385,"y":1})", "Koordinat sınır dışı (0..=16384): 16385", {}, false},
        {R"({"type":"click","x":-1,"y":1})", "Koordinat sınır dışı (0..=16384): -1", {}, false},
        {R"({"type":"click","x":5,"y":-7})", "Koordinat sınır dışı (0..=16384): -7", {}, false},
        {R"({"type":"click","x":99999,"y":-7})", "Koordinat sınır dışı (0..=16384): 99999", {}, false},
        {R"({"type":"click","x":0,"y":16384})", std::nullopt, {"click 0 16384"}, true},
        {R"({"type":"double_click","x":3,"y":4})", std::nullopt, {"double_click 3 4"}, true},
        {R"({"type":"right_click","x":3,"y":4})", std::nullopt, {"right_click 3 4"}, true},
        {R"({"type":"move"})", std::nullopt, {}, false},
        {R"({"type":"move","x":7,"y":8})", std::nullopt, {"move 7 8"}, true},
        {R"({"type":"cursor_show","x":7,"y":8})", std::nullopt, {"move 7 8"}, true},
        {R"({"type":"scroll","x":7,"y":8,"deltaY":-120})", std::nullopt, {}, true},
        {R"({"type":"type"})", "Yazılacak metin (text) eksik", {}, false},
        {R"({"type":"type","text":"a\"b\\c ğüşıöç\u0001"})",
         std::nullopt,
         {"type a\"b\\c ğüşıöç\x01"},
         false},
        {R"({"type":"key"})", "Tuş (key) eksik", {}, false},
        {R"({"type":"key","key":"cmd+c"})", std::nullopt, {"key cmd+c"}, false},
        {R"({"type":"wait"})", "Desteklenmeyen masaüstü eylemi: wait", {}, false},
        {R"({"type":"Click","x":1,"y":1})", "Desteklenmeyen masaüstü eylemi: Click", {}, true},
        {R"({"type":""})", "Desteklenmeyen masaüstü eylemi: ", {}, false},
    };
    for (const auto& c : cases) {
        Desk d;
        auto done = d.act(c.body);
        if (c.error) {
            ASSERT_FALSE(done) << c.body;
            EXPECT_EQ(done.message(), *c.error) << c.body;
        } else {
            EXPECT_TRUE(done) << c.body << " → " << done.message();
        }
        // Every case, whether it fails or succeeds, also checks the exact backend calls and
        // whether the overlay received any step.
        EXPECT_EQ(d.backend->calls(), c.calls) << c.body;
        EXPECT_EQ(!d.overlay->steps().empty(), c.overlay_touched) << c.body;
    }
}

TEST(DesktopAction, TypeWithoutPointAnswersNulls) {
    Desk d;
    auto done = d.act(R"({"type":"type","text":"merhaba"})");
    ASSERT_TRUE(done);
    // With no point given, the response still carries x and y, as JSON null.
    EXPECT_EQ(common::stringifyJson(to_json(*done)), R"({"ok":true,"action":"type","x":null,"y":null})");
}

TEST(DesktopAction, CursorHideHidesAndRunsNothing) {
    Desk d;
    ASSERT_TRUE(d.act(R"({"type":"move","x":1,"y":1})"));
    // cursor_hide skips the range check, so 99999 and -4 are accepted and echoed back; it hides
    // the overlay and adds no backend call.
    auto done = d.act(R"({"type":"cursor_hide","x":99999,"y":-4})");
    ASSERT_TRUE(done) << done.message();
    EXPECT_EQ(common::stringifyJson(to_json(*done)),
              R"({"ok":true,"action":"cursor_hide","x":99999,"y":-4})");
    EXPECT_EQ(d.overlay->steps().back(), "hide");
    EXPECT_EQ(d.backend->calls(), std::vector<std::string>{"move 1 1"});
}

TEST(DesktopAction, ToolFailuresAndOverlayFailures) {
    Desk d;
    d.backend->refuse_with("refused");
    // A backend refusal becomes the action's error message word for word, yet a refused move still
    // succeeds; a failed overlay creation neither fails the click nor keeps it from reaching the
    // backend.
    auto click = d.act(R"({"type":"click","x":1,"y":1})");
    ASSERT_FALSE(click);
    EXPECT_EQ(click.message(), "refused");
    // Moving is best effort.
    EXPECT_TRUE(d.act(R"({"type":"move","x":1,"y":1})"));
    // The overlay's failure does not stop the action.
    Desk e;
    e.overlay->refuse_creation = "no display";
    EXPECT_TRUE(e.act(R"({"type":"click","x":1,"y":1})"));
    EXPECT_EQ(e.backend->calls(), std::vector<std::string>{"click 1 1"});
}

TEST(ComputerUseCommands, ActScreenshotOverlay) {
    Desk d;
    // The command wrapper returns the response as JSON and passes action errors through without
    // the "invalid: " prefix that Desk::act adds.
    auto acted = desktop_computer_use_act(d.cu, common::json::parse(R"({"type":"right_click","x":2,"y":3})"));
    ASSERT_TRUE(acted) << acted.message();
    EXPECT_EQ(common::stringifyJson(*acted), R"({"ok":true,"action":"right_click","x":2,"y":3})");
    EXPECT_EQ(desktop_computer_use_act(d.cu, common::json::parse(R"({"type":"click"})")).message(),
              "x eksik");

    auto shot = desktop_screenshot(d.cu);
    ASSERT_TRUE(shot) << shot.message();
    // capture_writes is never called, so this value comes from the recording backend's default
    // capture bytes.
    EXPECT_EQ(shot->at("dataBase64"), "iVBORw0KGgo=");

    EXPECT_TRUE(desktop_cursor_overlay(d.cu, common::json::parse(R"({"x":1,"y":2,"action":"move"})")));
    EXPECT_EQ(d.overlay->steps().back(),
              R"(send {"x":1,"y":2,"action":"move","label":null,"agentId":null,"visible":null})");
    EXPECT_FALSE(desktop_cursor_overlay(d.cu, common::json::parse(R"({"x":1,"action":"move"})")));

    Desk fresh;
    fresh.overlay->refuse_creation = "no display";
    // The overlay command reports a creation failure with the same prefix that
    // update_cursor_overlay uses.
    auto overlay = desktop_cursor_overlay(fresh.cu, common::json::parse(R"({"x":1,"y":2,"action":"move"})"));
    ASSERT_FALSE(overlay);
    EXPECT_EQ(overlay.message(), "İmleç katmanı açılamadı: no display");
}

}  // namespace
}  // namespace velkarin::desktop

/*
 * Declares the device actions a panel may request, each as a variant tagged by its action name,
 * with its arguments placed under a "params" object. deviceActionVariants lists the actions with
 * their limits. deviceActionSchema joins them into one union keyed on "action" and builds that
 * union only once. validateDeviceAction checks a call against it.
 */
#include "velkarin/protocol/device_actions.hpp"

#include "message_variants.hpp"
#include "velkarin/protocol/forms.hpp"

namespace velkarin::protocol {

namespace {

// The params object defaults to an empty object, so an action such as screenshot, which has no
// members, validates when params is left out.
Variant action(std::string tag, std::vector<Member> params) {
    return {std::move(tag), object({{"params", object(std::move(params)).withDefault(json::object())}})};
}

}  // namespace

std::vector<Variant> deviceActionVariants() {
    return {
        action("read_file",
               {{"path", devicePathForm()}, {"maxBytes", integer().min(1).max(1048576).optional()}}),
        action("list_dir", {{"path", devicePathForm()}}),
        action("screenshot", {}),
        action("browser_read", {}),
        action("write_file", {{"path", devicePathForm()},
                              {"content", text().max(1048576)},
                              {"overwrite", boolean().optional()}}),
        action("run_command", {{"command", text().min(1).max(4000)},
                               {"cwd", devicePathForm().optional()},
                               {"timeoutSec", integer().min(1).max(120).optional()}}),
        action("open_url", {{"url", httpUrlForm()}}),
        action("browser_act",
               {{"type", oneOf({"navigate", "back", "forward", "reload", "click", "type", "scroll", "select",
                                "key", "wait", "new_tab", "switch_tab", "close_tab"})},
                {"url", text().max(2048).optional()},
                {"index", integer().min(0).optional()},
                {"text", text().max(4000).optional()},
                {"submit", boolean().optional()},
                {"direction", oneOf({"up", "down"}).optional()},
                {"key", text().max(40).optional()},
                {"ms", integer().min(1).max(10000).optional()},
                {"tabId", integer().optional()}}),
        action("desktop_act", {{"type", oneOf({"move", "click", "double_click", "right_click", "type", "key",
                                               "scroll", "cursor_show", "cursor_hide"})},
                               {"x", integer().min(0).max(16384).optional()},
                               {"y", integer().min(0).max(16384).optional()},
                               {"text", text().max(2000).optional()},
                               {"key", text().max(40).optional()},
                               {"deltaY", integer().min(-2000).max(2000).optional()},
                               {"label", text().max(80).optional()},
                               {"agentId", text().max(64).optional()}}),
    };
}

Schema deviceActionSchema() {
    // The union is built on the first call and kept in a static; every later call returns a copy
    // of it.
    static const Schema schema = unionOn("action", deviceActionVariants());
    return schema;
}

Checked validateDeviceAction(json::value call) {
    return deviceActionSchema().validate(std::move(call));
}

}  // namespace velkarin::protocol

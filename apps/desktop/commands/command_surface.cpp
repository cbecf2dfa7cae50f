#include "commands/command_surface.hpp"

#include "account/pairing.hpp"
#include "account/update_check.hpp"
#include "app/app_info.hpp"
#include "commands/command_table.hpp"
#include "commands/computer_use_commands.hpp"
#include "commands/info.hpp"
#include "commands/texts.hpp"
#include "supervision/runner.hpp"
#include "velkarin/common/json.hpp"
#include "windows/main_window.hpp"

namespace velkarin::desktop {

namespace json = common::json;

namespace {

// The arguments of one call, read by name with the types the command expects.
class Args {
  public:
    Args(std::string_view command, json::object object) : command_(command), object_(std::move(object)) {}

    std::optional<bool> boolean(std::string_view key) const {
        const auto* v = object_.if_contains(key);
        if (!v || !v->is_bool()) return std::nullopt;
        return v->get_bool();
    }
    std::optional<std::string> text(std::string_view key) const {
        const auto* v = object_.if_contains(key);
        if (!v || !v->is_string()) return std::nullopt;
        return std::string(v->get_string());
    }
    const json::object* object(std::string_view key) const {
        const auto* v = object_.if_contains(key);
        return v && v->is_object() ? &v->get_object() : nullptr;
    }
    CommandReply invalid(std::string_view key) const {
        return CommandReply::rejected(std::string(texts::kInvalidArgs) + std::string(command_) + ": `" +
                                      std::string(key) + "` is missing or not of the expected type");
    }

  private:
    std::string_view command_;
    json::object object_;
};

std::optional<PairRequest> pair_request(const json::object& payload) {
    PairRequest request;
    for (auto [key, field] :
         {std::pair{"panelUrl", &request.panelUrl}, {"code", &request.code}, {"name", &request.name}}) {
        const auto* v = payload.if_contains(key);
        if (!v || !v->is_string()) return std::nullopt;
        *field = std::string(v->get_string());
    }
    return request;
}

}  // namespace

CommandSurface::CommandSurface(std::shared_ptr<AppState> state, std::shared_ptr<WindowShell> shell)
    : state_(std::move(state)), shell_(std::move(shell)) {}

void CommandSurface::invoke(const PageCall& call, Respond respond) {
    const std::string& name = call.command;
    if (call.args.size() > kMaxArgsBytes)
        return respond(CommandReply::rejected(std::string(texts::kArgsTooLarge) + name));
    if (!is_command(name)) return respond(CommandReply::rejected(std::string(texts::kUnknownCommand) + name));
    if (!permitted(call.caller, name, default_panel_origin()))
        return respond(CommandReply::rejected(std::string(texts::kCommandNotAllowed) + name + " (" +
                                              permission_of(name) + ")"));

    json::object object;
    if (!call.args.empty()) {
        auto parsed = common::parseJson(call.args);
        if (!parsed || !parsed->is_object())
            return respond(
                CommandReply::rejected(std::string(texts::kInvalidArgs) + name + ": expected an object"));
        object = std::move(parsed->get_object());
    }
    const Args args(name, std::move(object));
    AppState& state = *state_;
    WindowShell& shell = *shell_;

    if (name == "info") return respond(CommandReply::result(info_json(info(state))));
    if (name == "sidecar_status")
        return respond(CommandReply::result(sidecar_status_json(sidecar_status(state))));
    if (name == "toggle_pause") {
        const bool paused = toggle_pause(state_);  // pausing also hides the cursor overlay
        return respond(CommandReply::result(paused ? "true" : "false"));
    }
    if (name == "toggle_terminal") {
        const auto allowed = args.boolean("allowed");
        if (!allowed) return respond(args.invalid("allowed"));
        toggle_terminal(*allowed, state_);
        return respond(CommandReply::null());
    }
    if (name == "show_panel") {
        show_panel(state, shell);
        return respond(CommandReply::null());
    }
    if (name == "show_bots") {
        show_bots(shell);
        return respond(CommandReply::null());
    }
    if (name == "show_login") {
        show_login(shell);
        return respond(CommandReply::null());
    }
    if (name == "start_login") return respond(CommandReply::result(simple_response_json(start_login(shell))));
    if (name == "open_login") {
        const auto link = args.text("link");
        if (!link) return respond(args.invalid("link"));
        return respond(CommandReply::result(simple_response_json(open_login(state, shell, *link))));
    }
    if (name == "desktop_computer_use_act" || name == "desktop_cursor_overlay") {
        const auto* payload = args.object("payload");
        if (!payload) return respond(args.invalid("payload"));
        // The tools and the overlay wait on the window thread: never run them on it.
        asio::post(state.runtime, [state = state_, act = name == "desktop_computer_use_act",
                                   value = json::value(*payload), respond = std::move(respond)] {
            respond(act ? desktop_computer_use_act_command(*state, value)
                        : desktop_cursor_overlay_command(*state, value));
        });
        return;
    }
    if (name == "desktop_screenshot") {
        asio::post(state.runtime, [state = state_, respond = std::move(respond)] {
            respond(desktop_screenshot_command(*state));
        });
        return;
    }
    if (name == "pair") {
        const auto* payload = args.object("payload");
        const auto request = payload ? pair_request(*payload) : std::nullopt;
        if (!request) return respond(args.invalid("payload"));
        asio::co_spawn(state.runtime, pair(state_, shell_, *request),
                       [respond = std::move(respond)](std::exception_ptr failed, PairResponse answer) {
                           respond(failed ? CommandReply::rejected("pair failed")
                                          : CommandReply::result(simple_response_json(answer)));
                       });
        return;
    }
    if (name == "check_update") {
        asio::co_spawn(state.runtime, check_update(state_),
                       [respond = std::move(respond)](std::exception_ptr failed, UpdateCheckResponse answer) {
                           respond(failed ? CommandReply::rejected("check_update failed")
                                          : CommandReply::result(update_check_json(answer)));
                       });
        return;
    }
    respond(CommandReply::rejected(std::string(texts::kUnknownCommand) + name));
}

}  // namespace velkarin::desktop

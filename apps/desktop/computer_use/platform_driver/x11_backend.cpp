/*
 * Drives an X11 session for the computer-use backend: pointer actions run `xdotool`, keystrokes go
 * through the typist, links open with `xdg-open`, and captures read the root window. Every action
 * except opening a link first asks `x11_unavailable` whether the tools' environment names a
 * display, and fails with that reason if not. The environment map is kept whole, so its DISPLAY
 * feeds the typist and the capture, and the full map is passed to each spawned tool. Failures are
 * returned as a status whose message begins with a fixed text for that action.
 */
#include "computer_use/platform_driver/x11_backend.hpp"

#include "computer_use/platform_driver/tool_call.hpp"
#include "computer_use/texts.hpp"

namespace velkarin::desktop::platform_driver {

namespace {

// Picks the refusal text matching the pointer action; Move and Click both fall to the plain click
// text.
std::string_view x11_click_refusal(Pointer op) {
    switch (op) {
        case Pointer::DoubleClick:
            return cu_texts::kX11DoubleClickRefused;
        case Pointer::RightClick:
            return cu_texts::kX11RightClickRefused;
        default:
            return cu_texts::kX11ClickRefused;
    }
}

std::string env_value(const common::EnvMap& env, const std::string& name) {
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
}

}  // namespace

// Example: Click at (10, 20) gives "mousemove 10 20 click 1"; Move stops after the coordinates,
// and button 3 is the right button.
std::vector<std::string> xdotool_pointer_args(Pointer op, int32_t x, int32_t y) {
    std::vector<std::string> args{"mousemove", std::to_string(x), std::to_string(y)};
    switch (op) {
        case Pointer::Move:
            break;
        case Pointer::Click:
            args.insert(args.end(), {"click", "1"});
            break;
        case Pointer::DoubleClick:
            args.insert(args.end(), {"click", "--repeat", "2", "1"});
            break;
        case Pointer::RightClick:
            args.insert(args.end(), {"click", "3"});
            break;
    }
    return args;
}

// A non-empty DISPLAY is enough even when WAYLAND_DISPLAY is also set; an empty value counts as
// unset.
std::optional<std::string_view> x11_unavailable(const common::EnvMap& env) {
    if (!env_value(env, "DISPLAY").empty()) return std::nullopt;
    if (!env_value(env, "WAYLAND_DISPLAY").empty()) return cu_texts::kWaylandOnly;
    return cu_texts::kNoX11Display;
}

// The typist reads DISPLAY from `env_`, not from the moved-from parameter; this works because
// `env_` is declared before `typist_`.
X11Backend::X11Backend(common::EnvMap env) : env_(std::move(env)), typist_(env_value(env_, "DISPLAY")) {}

common::Status X11Backend::pointer(Pointer op, int32_t x, int32_t y) {
    if (auto why = x11_unavailable(env_)) return common::fail(std::string(*why));
    // Passes the tool-failure prefix and the refusal text for this action to `run_checked`.
    return run_checked("xdotool", xdotool_pointer_args(op, x, y), env_,
                       {cu_texts::kX11ToolFailed, x11_click_refusal(op)});
}

common::Status X11Backend::keystrokes(Keystrokes kind, const std::string& text) {
    if (auto why = x11_unavailable(env_)) return common::fail(std::string(*why));
    // Key and Type are typed the same way; `kind` only picks the prefix put before the typist's
    // reason.
    if (auto typed = typist_.type(text); !typed)
        return common::fail(
            std::string(kind == Keystrokes::Key ? cu_texts::kX11KeyRefused : cu_texts::kX11TypeRefused) +
            typed.message());
    return common::Ok{};
}

common::Status X11Backend::open_link(const std::string& url) {
    // No display check precedes this, so links open without an X display.
    return start_detached("xdg-open", {url}, env_, cu_texts::kCannotOpenLink);
}

common::Status X11Backend::capture_to(const std::filesystem::path& path) {
    if (auto why = x11_unavailable(env_)) return common::fail(std::string(*why));
    // The captured display is the DISPLAY value read at call time from the kept environment.
    if (auto captured = capture_x11_root(env_value(env_, "DISPLAY"), path); !captured)
        return common::fail(std::string(cu_texts::kX11CaptureFailed) + captured.message());
    return common::Ok{};
}

}  // namespace velkarin::desktop::platform_driver

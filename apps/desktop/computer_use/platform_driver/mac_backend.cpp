#include "computer_use/platform_driver/mac_backend.hpp"

#include "computer_use/platform_driver/tool_call.hpp"
#include "computer_use/texts.hpp"
#include "velkarin/common/utf8.hpp"

namespace velkarin::desktop::platform_driver {

namespace {

std::string_view mac_click_refusal(Pointer op) {
    switch (op) {
        case Pointer::DoubleClick:
            return cu_texts::kMacDoubleClickRefused;
        case Pointer::RightClick:
            return cu_texts::kMacRightClickRefused;
        default:
            return cu_texts::kMacClickRefused;
    }
}

}  // namespace

std::string cliclick_argument(Pointer op, int32_t x, int32_t y) {
    const char* prefix = "m:";
    switch (op) {
        case Pointer::Move:
            prefix = "m:";
            break;
        case Pointer::Click:
            prefix = "c:";
            break;
        case Pointer::DoubleClick:
            prefix = "dc:";
            break;
        case Pointer::RightClick:
            prefix = "rc:";
            break;
    }
    return prefix + std::to_string(x) + "," + std::to_string(y);
}

std::string applescript_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

std::vector<std::string> osascript_keystroke_args(std::string_view text) {
    return {"-e", "tell application \"System Events\" to keystroke \"" + applescript_escape(text) + "\""};
}

std::vector<std::string> screencapture_args(const std::filesystem::path& path) {
    return {"-x", "-t", "png", common::toValidUtf8(path.native())};
}

MacBackend::MacBackend(common::EnvMap env) : env_(std::move(env)) {}

common::Status MacBackend::pointer(Pointer op, int32_t x, int32_t y) {
    return run_checked("cliclick", {cliclick_argument(op, x, y)}, env_,
                       {cu_texts::kMacPointerToolFailed, mac_click_refusal(op)});
}

common::Status MacBackend::keystrokes(Keystrokes kind, const std::string& text) {
    return run_checked("osascript", osascript_keystroke_args(text), env_,
                       {cu_texts::kMacScriptToolFailed,
                        kind == Keystrokes::Key ? cu_texts::kMacKeyRefused : cu_texts::kMacTypeRefused});
}

common::Status MacBackend::open_link(const std::string& url) {
    return start_detached("open", {url}, env_, cu_texts::kCannotOpenLink);
}

common::Status MacBackend::capture_to(const std::filesystem::path& path) {
    return run_checked("screencapture", screencapture_args(path), env_,
                       {cu_texts::kMacCaptureToolFailed, cu_texts::kMacCaptureRefused});
}

}  // namespace velkarin::desktop::platform_driver

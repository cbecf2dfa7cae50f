#include "computer_use/platform_driver/platform_driver.hpp"

#include "computer_use/texts.hpp"

namespace velkarin::desktop::platform_driver {

namespace {

common::Result<Point> pointer_action(Backend& backend, Pointer op, const DesktopActionRequest& r) {
    if (!r.x) return common::fail(std::string(cu_texts::kMissingX));
    if (!r.y) return common::fail(std::string(cu_texts::kMissingY));
    if (auto s = backend.pointer(op, *r.x, *r.y); !s) return s.error();
    return Point{r.x, r.y};
}

common::Result<Point> keystroke_action(Backend& backend, Keystrokes kind,
                                       const std::optional<std::string>& text, std::string_view missing,
                                       const DesktopActionRequest& r) {
    if (!text) return common::fail(std::string(missing));
    if (auto s = backend.keystrokes(kind, *text); !s) return s.error();
    return Point{r.x, r.y};
}

}  // namespace

common::Result<Point> execute_os_action(Backend& backend, const DesktopActionRequest& r) {
    if (r.x && r.y) {
        if (auto s = check_coordinate(*r.x); !s) return s.error();
        if (auto s = check_coordinate(*r.y); !s) return s.error();
    }
    const std::string& type = r.type;
    if (type == "move" || type == "cursor_show") {
        // Moving is best effort: the overlay already shows the point.
        if (r.x && r.y) (void)backend.pointer(Pointer::Move, *r.x, *r.y);
        return Point{r.x, r.y};
    }
    if (type == "click") return pointer_action(backend, Pointer::Click, r);
    if (type == "double_click") return pointer_action(backend, Pointer::DoubleClick, r);
    if (type == "right_click") return pointer_action(backend, Pointer::RightClick, r);
    if (type == "type") return keystroke_action(backend, Keystrokes::Text, r.text, cu_texts::kMissingText, r);
    if (type == "key") return keystroke_action(backend, Keystrokes::Key, r.key, cu_texts::kMissingKey, r);
    if (type == "scroll" || type == "cursor_hide") return Point{r.x, r.y};
    return common::fail(std::string(cu_texts::kUnsupportedAction) + type);
}

common::Status open_external_url(Backend& backend, std::string_view url) {
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return common::fail(std::string(cu_texts::kOnlyHttpLinks));
    return backend.open_link(std::string(url));
}

}  // namespace velkarin::desktop::platform_driver
